/* Entry of tavrix-uninstaller: takes nothing from its command line and
 * always ends with exit code 0. */
#include "remover/remover.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return remove_settings();
}
