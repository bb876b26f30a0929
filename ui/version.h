/* The program's version, in one place: the about box's label and the
 * version resource of both editions are made from these numbers, and the
 * release script names its files after them. Plain defines only, so that
 * the resource compiler and the release script read this file too. */
#ifndef TAVRIX_VERSION_H
#define TAVRIX_VERSION_H

#define VERSION_MAJOR 0
#define VERSION_MINOR 71

#endif
