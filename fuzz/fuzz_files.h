/* The fuzzers' work files: one private folder per fuzzing process (so that
 * parallel jobs never share files), removed with its files at exit, and
 * whole-file writing and reading. */
#ifndef TAVRIX_FUZZ_FILES_H
#define TAVRIX_FUZZ_FILES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

/* Room for a work file's path. */
#define FUZZ_PATH_SIZE 4200

/* Makes the work folder and puts the path of each named file in it into
 * paths[i]; the folder and these files go at exit. Call once. */
int make_work_files(const char *const *names, char (*paths)[FUZZ_PATH_SIZE], int count);

int write_whole_file(const char *path, const uint8_t *data, size_t size);
int read_whole_file(const char *path, std::vector<uint8_t> *contents);

#endif
