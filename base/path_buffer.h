/* The path buffer that every user path is held in, in every layer: 260
 * characters and the terminating zero. */
#ifndef TAVRIX_PATH_BUFFER_H
#define TAVRIX_PATH_BUFFER_H

#define PATH_BUFFER_SIZE 261
#define MAX_PATH_CHARS 260

#endif
