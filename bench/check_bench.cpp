/* The checking core driven as the window's check drives it, for
 * bench/check.sh to time and sample under Wine: "check PATCH FILE" runs
 * the patch pass and the file pass with progress told, "compare A B" the
 * comparison of create mode's two files. Prints the record's figures and
 * how often progress was told, so a run can be checked against md5sum;
 * exit status 1 when a pass fails. */
#include <stdio.h>
#include <string.h>

#include "checking/file_check.h"

namespace {

struct progress_count {
    unsigned long calls;
    uint64_t done, total;
};

void count_progress(void *context, uint64_t done, uint64_t total)
{
    progress_count *count = (progress_count *)context;

    count->calls++;
    count->done = done;
    count->total = total;
}

void print_checksums(const char *label, const char (*sums)[CHECKSUM_TEXT_SIZE])
{
    for (int kind = 0; kind < CHECKSUM_KIND_COUNT; kind++)
        printf("%s %s: %s\n", label, checksum_name((enum checksum_kind)kind), sums[kind]);
}

int run_check(const char *patch_path, const char *file_path, progress_count *count)
{
    const check_progress progress = {count_progress, count};
    patch_check patch;
    file_check check;

    if (!check_patch(patch_path, NULL, NULL, &progress, &patch))
        return 0;
    const file_check_request request = {file_path, CHECKSUM_ALL_KINDS, patch_path,
                                        &patch, &progress};
    if (!check_file(&request, &check))
        return 0;
    printf("size: %llu\n", (unsigned long long)check.size);
    print_checksums("file", check.checksums[CHECK_FORM_FILE]);
    printf("patched size: %llu\n", (unsigned long long)check.patched.size);
    print_checksums("patched", check.checksums[CHECK_FORM_PATCHED]);
    printf("holds patch: %d\n", check.patched.holds_patch);
    return 1;
}

int run_compare(const char *unmodified, const char *modified, progress_count *count)
{
    const check_progress progress = {count_progress, count};
    const file_compare_request request = {{unmodified, modified}, CHECKSUM_ALL_KINDS,
                                          &progress};
    file_comparison comparison;

    if (!compare_files(&request, &comparison))
        return 0;
    for (int file = 0; file < COMPARED_FILE_COUNT; file++) {
        printf("size %d: %llu\n", file, (unsigned long long)comparison.sizes[file]);
        print_checksums(file == 0 ? "unmodified" : "modified", comparison.checksums[file]);
    }
    printf("likeness: %d, first difference: %llu\n", comparison.likeness,
           (unsigned long long)comparison.first_difference);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    progress_count count = {0, 0, 0};
    int ok = 0;

    if (argc == 4 && strcmp(argv[1], "check") == 0)
        ok = run_check(argv[2], argv[3], &count);
    else if (argc == 4 && strcmp(argv[1], "compare") == 0)
        ok = run_compare(argv[2], argv[3], &count);
    else
        fprintf(stderr, "usage: check_bench check PATCH FILE | compare A B\n");
    printf("progress: %lu calls, last %llu of %llu\n", count.calls,
           (unsigned long long)count.done, (unsigned long long)count.total);
    return ok ? 0 : 1;
}
