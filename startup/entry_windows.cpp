/* The patch tool's entry on Windows: reads the command line, then runs one
 * operation headless (/a, /c) or starts the window. */
#include <windows.h>
#include <string.h>

#include "operations/job_request.h"
#include "operations/batch_run.h"
#include "startup/command_line.h"
#include "startup/interactive_start.h"
#include "base/program_state.h"
#include "platform/win32/library_search.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show)
{
    job_request job;
    int exit_code = 0;

    /* Before anything can load a library: every load by name from here
     * on, the user-interface libraries' own included, searches the system
     * folder alone, never the program's folder. */
    restrict_library_search();
    (void)previous;
    (void)show;
    memset(&job, 0, sizeof job);
    /* A malformed line ends the run at once and silently, but as a failure:
     * a script must not take it for a job done. */
    if (parse_command_line(arguments, &current_mode, &application_data_flag, &job) != 0)
        exit_code = 1;
    else if (current_mode == MODE_NONE)
        exit_code = run_interactive_start(instance, &job);
    else
        exit_code = batch_exit_code(current_mode, &job);
    return exit_code;
}
