/* The engines' result message (see result_message.h). */
#include "engine/result_message.h"

#include "base/result_text.h"

// With a path, the role's text is itself the format string; without one it goes through "%s", so
// percent signs in it stay literal.
void format_result(char *result_text, enum text_role role, const char *path)
{
    if (path != NULL)
        format_text(result_text, RESULT_TEXT_SIZE, text_of(role), path);
    else
        format_text(result_text, RESULT_TEXT_SIZE, "%s", text_of(role));
}

void format_stopped_result(char *result_text)
{
    if (result_text != NULL)
        result_text[0] = '\0';
}
