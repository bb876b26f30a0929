/* The run's text buffer: an operation formats every text of one run (its
 * questions and messages, and the engine's one result message) into one
 * buffer of this size, which holds any of them with a path of 260
 * characters. The engines format into the buffer they are given on that
 * promise. */
#ifndef TAVRIX_RESULT_TEXT_H
#define TAVRIX_RESULT_TEXT_H

#define RESULT_TEXT_SIZE 908

#endif
