/* The reference programs of bench/startup.sh: windowed programs that do
 * nothing and end at once, without the C runtime. Built plain, it imports
 * the kernel alone; with -DWITH_USER_INTERFACE it also imports one function
 * of each user-interface library (never called), so that the loader loads
 * them all as it did for the patch tool. */
#include <windows.h>
#ifdef WITH_USER_INTERFACE
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#endif

void start(void)
{
#ifdef WITH_USER_INTERFACE
    /* Never true: the calls are there to be imported. */
    if (GetCurrentProcessId() == 0) {
        MessageBeep(0);
        GetStockObject(0);
        InitCommonControls();
        GetOpenFileNameA(NULL);
        DragFinish(NULL);
    }
#endif
    ExitProcess(0);
}
