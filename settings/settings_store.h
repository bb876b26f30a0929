/* The settings kept between interactive runs in "tavrix.ini": the four
 * initial-folder slots and the always-on-top option; where the file lives
 * is chosen by the application-data flag (/i). */
#ifndef TAVRIX_SETTINGS_STORE_H
#define TAVRIX_SETTINGS_STORE_H

#include "operations/job_request.h"
#include "startup/program_state.h"

#define SETTINGS_FILE_NAME "tavrix.ini"
#define SETTINGS_FOLDER_NAME "korvane"

/* Process-wide values, touched only on the entry (window) thread. The
 * application-data flag that chooses the file's place is in
 * startup/program_state.h. */
/* initial_folders[box - 1][mode] */
extern char initial_folders[2][2][PATH_BUFFER_SIZE];
extern int always_on_top;

void load_settings(void);
void save_settings(void);

#endif
