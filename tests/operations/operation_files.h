/* File-system helpers that the operations' tests need beyond the shared
 * test files: folders, the read-only state, and a folder's listing. */
#ifndef TAVRIX_OPERATION_FILES_H
#define TAVRIX_OPERATION_FILES_H

#include <string>
#include <vector>

int make_folder(const std::string &path);

/* Windows: the read-only attribute. POSIX: the owner's write permission,
 * which the platform's stand-in takes as the read-only attribute. */
int set_read_only(const std::string &path, int read_only);
int is_read_only(const std::string &path);

/* A second name for an existing file (a hard link). */
int make_hard_link(const std::string &existing, const std::string &link);

/* Every file and folder below folder, as relative paths, sorted. */
std::vector<std::string> list_tree(const std::string &folder);

#endif
