/* Times one engine call in-process (no operation checks, no copy) and
 * samples the process's memory while it runs. Builds natively and for
 * Windows (bench/run.sh compiles it against the Windows tree's libraries).
 * Usage: engine_bench [--statm PATH] create UNMODIFIED MODIFIED PATCH
 *        engine_bench [--statm PATH] apply TARGET PATCH
 * Prints one line: "seconds=S result=R anon_peak_kib=K text=...". */
#include "engine/ips_apply.h"
#include "engine/ips_create.h"
#include "engine/progress.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

/* Pages of /proc/<pid>/statm (4 KiB natively and under Wine alike). */
static const uint64_t PAGE_KIB = 4;

typedef struct memory_sampler {
    const char *statm_path;       /* null: no sampling */
    std::atomic<int> running;
    std::atomic<uint64_t> anon_peak_kib; /* resident minus file-backed */
} memory_sampler;

/* Resident pages that no file backs: the heap, stacks, buffers; mapped
 * views of the inputs are file-backed and do not count. */
static int read_anon_kib(const char *statm_path, uint64_t *kib)
{
    FILE *file = fopen(statm_path, "r");
    unsigned long long size = 0, resident = 0, shared = 0;
    int ok = 0;

    if (file == NULL)
        goto done;
    if (fscanf(file, "%llu %llu %llu", &size, &resident, &shared) != 3)
        goto done;
    *kib = (resident - shared) * PAGE_KIB;
    ok = 1;
done:
    if (file != NULL)
        fclose(file);
    return ok;
}

static void sample_memory(memory_sampler *sampler)
{
    while (sampler->running.load()) {
        uint64_t kib = 0;
        if (read_anon_kib(sampler->statm_path, &kib) && kib > sampler->anon_peak_kib.load())
            sampler->anon_peak_kib.store(kib);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int main(int argc, char **argv)
{
    memory_sampler sampler;
    std::thread thread;
    char text[RESULT_TEXT_SIZE];
    int first = 1;
    int result = 0;
    int status = 2;
    uint64_t baseline_kib = 0;
    double seconds = 0;

    sampler.statm_path = NULL;
    sampler.running.store(1);
    sampler.anon_peak_kib.store(0);
    text[0] = '\0';
    if (argc > 2 && strcmp(argv[1], "--statm") == 0) {
        sampler.statm_path = argv[2];
        first = 3;
    }
    if (!((argc - first == 4 && strcmp(argv[first], "create") == 0) ||
          (argc - first == 3 && strcmp(argv[first], "apply") == 0))) {
        fprintf(stderr, "usage: engine_bench [--statm PATH] create UNMODIFIED MODIFIED PATCH\n"
                        "       engine_bench [--statm PATH] apply TARGET PATCH\n");
        goto done;
    }
    /* What the process holds before the call, so that the figure printed
     * is what the engine added. */
    if (sampler.statm_path != NULL) {
        if (!read_anon_kib(sampler.statm_path, &baseline_kib)) {
            fprintf(stderr, "engine_bench: cannot read %s\n", sampler.statm_path);
            sampler.statm_path = NULL;
        } else {
            sampler.anon_peak_kib.store(baseline_kib);
            thread = std::thread(sample_memory, &sampler);
        }
    }
    {
        auto start = std::chrono::steady_clock::now();
        if (strcmp(argv[first], "create") == 0)
            result = create_ips_patch(argv[first + 1], argv[first + 2], argv[first + 3], text,
                                      NULL, UM_PROGRESS);
        else
            result = apply_ips_patch(argv[first + 1], argv[first + 2], text, NULL, UM_PROGRESS);
        auto end = std::chrono::steady_clock::now();
        seconds = std::chrono::duration<double>(end - start).count();
    }
    if (sampler.statm_path != NULL) {
        sampler.running.store(0);
        thread.join();
    }
    printf("seconds=%.4f result=%d anon_peak_kib=", seconds, result);
    if (sampler.statm_path != NULL)
        printf("%llu", (unsigned long long)(sampler.anon_peak_kib.load() - baseline_kib));
    else
        printf("n/a");
    printf(" text=%s\n", text);
    status = result ? 0 : 1;
done:
    return status;
}
