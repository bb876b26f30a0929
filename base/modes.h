/* The two jobs by number; the same numbers select the operation, the
 * window's selector item and the settings keys. */
#ifndef TAVRIX_MODES_H
#define TAVRIX_MODES_H

#define MODE_NONE (-1)
#define MODE_APPLY 0
#define MODE_CREATE 1

#endif
