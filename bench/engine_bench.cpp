/* Times one engine call in-process: no operation checks, no copy, no
 * process start. Builds natively and for Windows (bench/run.sh compiles it
 * against the Windows tree's libraries); memory is measured from outside.
 * Usage: engine_bench create UNMODIFIED MODIFIED PATCH
 *        engine_bench apply TARGET PATCH
 * Prints one line: "seconds=S result=R text=..."; exit 0 on success. */
#include "base/result_text.h"
#include "engine/ips_apply.h"
#include "engine/ips_create.h"
#include "engine/progress.h"

#include <stdio.h>
#include <string.h>

#include <chrono>

int main(int argc, char **argv)
{
    char text[RESULT_TEXT_SIZE];
    int result = 0;
    int status = 2;
    double seconds = 0;

    text[0] = '\0';
    if (!((argc == 5 && strcmp(argv[1], "create") == 0) ||
          (argc == 4 && strcmp(argv[1], "apply") == 0))) {
        fprintf(stderr, "usage: engine_bench create UNMODIFIED MODIFIED PATCH\n"
                        "       engine_bench apply TARGET PATCH\n");
        goto done;
    }
    {
        auto start = std::chrono::steady_clock::now();
        if (strcmp(argv[1], "create") == 0)
            result = create_ips_patch(argv[2], argv[3], argv[4], text, NULL, UM_PROGRESS);
        else
            result = apply_ips_patch(argv[2], argv[3], text, NULL, UM_PROGRESS);
        auto end = std::chrono::steady_clock::now();
        seconds = std::chrono::duration<double>(end - start).count();
    }
    printf("seconds=%.4f result=%d text=%s\n", seconds, result, text);
    status = result ? 0 : 1;
done:
    return status;
}
