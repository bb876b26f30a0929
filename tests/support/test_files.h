/* Files for tests: a fresh temporary folder per test, whole-file reading
 * and writing, sparse files of any 64-bit size, and byte strings written
 * as hexadecimal or text. Paths use the platform's separator. */
#ifndef TAVRIX_TEST_FILES_H
#define TAVRIX_TEST_FILES_H

#include <stdint.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> bytes;

/* A new, empty folder of its own under the system's temporary folder;
 * empty string when it cannot be made. */
std::string make_temp_folder(void);

/* Removes the folder with everything in it. */
void remove_temp_folder(const std::string &folder);

/* folder + separator + name. */
std::string path_in(const std::string &folder, const std::string &name);

int write_whole_file(const std::string &path, const bytes &content);
/* The file's whole content; 0 when it cannot be read. */
int read_whole_file(const std::string &path, bytes *content);
int file_exists(const std::string &path);
int file_size_of(const std::string &path, uint64_t *size);

/* A file of size bytes that holds zeros and takes almost no disk space.
 * (Windows: SetFilePointerEx and SetEndOfFile, which Wine turns into a
 * sparse truncate.) An existing file is replaced. */
int make_sparse_file(const std::string &path, uint64_t size);

/* A file's last-write (modification) time in whole seconds since 1970,
 * read and set. Setting it needs no access to the data (Windows:
 * FILE_WRITE_ATTRIBUTES, which no share mode keeps out), so it works on a
 * file that another open holds without sharing. */
int set_write_time(const std::string &path, int64_t seconds);
int write_time_of(const std::string &path, int64_t *seconds);

/* Overwrites part of an existing file at a 64-bit offset. */
int write_file_at(const std::string &path, uint64_t offset, const bytes &content);

/* A symbolic link at link that names target. POSIX only: on Windows it
 * makes none and gives 0, so a case that needs one runs natively. */
int make_symbolic_link(const std::string &target, const std::string &link);

/* "50 41 54" or "504154" to bytes; spaces and dots are ignored. */
bytes from_hex(const char *hex);
/* The ASCII bytes of text, without the terminating zero. */
bytes from_text(const char *text);
/* Bytes as "50 41 54", for readable failure messages. */
std::string to_hex(const bytes &content);
/* a followed by b. */
bytes joined(const bytes &a, const bytes &b);
/* count bytes of value. */
bytes repeated(uint8_t value, size_t count);
/* size bytes of a deterministic pseudo-random pattern chosen by seed, so
 * that inputs need not be stored. */
bytes pattern(size_t size, uint32_t seed);

#endif
