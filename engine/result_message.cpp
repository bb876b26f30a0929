/* The engines' result message (see result_message.h). */
#include "engine/result_message.h"

#include "base/result_text.h"

// Both note functions set the same four fields and leave beyond_reach and first_beyond as they
// were; the path is copied into the record, so the caller's string need not outlive the call.
void note_engine_result(engine_result *result, enum text_role role, const char *path)
{
    result->sentence = role;
    result->stopped = 0;
    result->names_path = path != NULL;
    format_text(result->path, sizeof result->path, "%s", path != NULL ? path : "");
}

void note_stopped_result(engine_result *result)
{
    result->sentence = TEXT_ROLE_COUNT;
    result->stopped = 1;
    result->names_path = 0;
    result->path[0] = '\0';
}

void format_engine_result(char *result_text, const engine_result *result)
{
    if (result_text == NULL)
        return;
    // Tested first because a stopped result also carries TEXT_ROLE_COUNT, which alone would leave
    // old text in the buffer.
    if (result->stopped)
        result_text[0] = '\0';
    else if (result->sentence != TEXT_ROLE_COUNT)
        format_result(result_text, result->sentence, result->names_path ? result->path : NULL);
}

void format_result(char *result_text, enum text_role role, const char *path)
{
    if (result_text == NULL)
        return;
    // With a path, the role's text is itself the format and must take one string; without, it goes
    // through %s as plain data.
    if (path != NULL)
        format_text(result_text, RESULT_TEXT_SIZE, text_of(role), path);
    else
        format_text(result_text, RESULT_TEXT_SIZE, "%s", text_of(role));
}
