/* The settings remover's three texts, one table per edition (English in
 * remover_texts_en.cpp, Japanese in code page 932 in remover_texts_ja.cpp). */
#ifndef TAVRIX_REMOVER_TEXTS_H
#define TAVRIX_REMOVER_TEXTS_H

/* Caption of both boxes. */
extern const char REMOVER_CAPTION[];
/* The question; %s is the settings file's path. With any path of up to
 * 259 characters it fits in REMOVER_QUESTION_SIZE bytes. */
extern const char REMOVER_QUESTION[];
/* Shown when the last deletion step succeeded. */
extern const char REMOVER_COMPLETION[];

#endif
