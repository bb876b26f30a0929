/* The one way a sentence and the reason for it are put together
 * (job_result.h). */
#include "operations/job_result.h"

#include <string.h>

#include "texts/texts.h"

int format_with_reason(char *text, size_t size, const char *sentence, const char *reason,
                       enum reason_placing placing)
{
    size_t length = strlen(sentence);

    if (reason == NULL)
        return format_text(text, size, "%s", sentence);
    if (placing == REASON_ON_NEXT_LINE)
        return format_text(text, size, "%s\n%s", sentence, reason);
    if (length > 0 && sentence[length - 1] == '.')
        length--;
    return format_text(text, size, "%.*s: %s", (int)length, sentence, reason);
}
