/* The byte that separates the components of a path on this platform: the
 * backslash on Windows, the slash for the POSIX stand-in. Defined by the
 * platform's paths.cpp, so the portable core needs no conditional code. */
#ifndef TAVRIX_PATH_SEPARATOR_H
#define TAVRIX_PATH_SEPARATOR_H

extern const char PLATFORM_PATH_SEPARATOR;

#endif
