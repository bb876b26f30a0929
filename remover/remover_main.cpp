/* Entry of tavrix-uninstaller: takes nothing from its command line and
 * always ends with exit code 0. */
#include "remover/remover.h"
#include "platform/win32/library_search.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    /* An uninstaller runs this from the program's folder, and a user of the
     * zip from wherever it was unpacked: whatever the message boxes and the
     * folder lookup load comes from the system folder alone. */
    restrict_library_search();
    return remove_settings();
}
