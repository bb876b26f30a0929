/* Runs a command and reports its wall time and the peak of its resident
 * memory that no file backs (heap, stacks, buffers; mapped views of input
 * files are file-backed and excluded), sampled from /proc every millisecond.
 * Linux only; a program under Wine is sampled the same way, as its process
 * is the Wine process. Usage: measure COMMAND [ARGUMENTS...]
 * Prints "wall_s=S anon_peak_kib=K maxrss_kib=R exit=E written_blocks=W" on
 * standard error; W counts the 512-byte blocks the command sent to be
 * written to disk (the kernel's count, ru_oublock). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Resident minus shared (file-backed and shared-memory) pages, in KiB. */
static int read_anon_kib(const char *statm_path, uint64_t *kib)
{
    FILE *file = fopen(statm_path, "r");
    unsigned long long size = 0, resident = 0, shared = 0;
    int ok = 0;

    if (file == NULL)
        goto done;
    if (fscanf(file, "%llu %llu %llu", &size, &resident, &shared) != 3)
        goto done;
    *kib = (resident - shared) * (uint64_t)(sysconf(_SC_PAGESIZE) / 1024);
    ok = 1;
done:
    if (file != NULL)
        fclose(file);
    return ok;
}

int main(int argc, char **argv)
{
    char statm_path[64];
    struct rusage usage;
    uint64_t peak = 0;
    double start = 0;
    double wall = 0;
    pid_t child = -1;
    int status = 0;
    int exit_code = 127;

    if (argc < 2) {
        fprintf(stderr, "usage: measure COMMAND [ARGUMENTS...]\n");
        return 2;
    }
    start = now_seconds();
    child = fork();
    if (child < 0) {
        perror("measure: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        perror("measure: exec");
        _exit(127);
    }
    snprintf(statm_path, sizeof statm_path, "/proc/%d/statm", (int)child);
    for (;;) {
        uint64_t kib = 0;
        pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        if (read_anon_kib(statm_path, &kib) && kib > peak)
            peak = kib;
        usleep(1000);
    }
    wall = now_seconds() - start;
    if (WIFEXITED(status))
        exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exit_code = 128 + WTERMSIG(status);
    fprintf(stderr, "wall_s=%.4f anon_peak_kib=%llu maxrss_kib=%ld exit=%d written_blocks=%ld\n",
            wall, (unsigned long long)peak, usage.ru_maxrss, exit_code, usage.ru_oublock);
    return exit_code;
}
