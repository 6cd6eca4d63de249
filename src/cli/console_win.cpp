/*
 * Prepares the Windows console: UTF-8 output that is put back at exit, binary standard output, and
 * escape sequences turned on for standard error. The result tells whether in-place redrawing can
 * be used.
 */
#include "cli/console_win.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace corvane {
namespace {

// Zero means the console's code page has not been read yet, so the switch and the atexit
// registration happen only on the first call that finds a code page.
UINT g_outputCodePage = 0;

void RestoreCodePage()
{
    SetConsoleOutputCP(g_outputCodePage);
}

} // namespace

bool PrepareWindowsConsole()
{
    if (!g_outputCodePage) {
        g_outputCodePage = GetConsoleOutputCP();
        // RestoreCodePage is registered only when the switch to UTF-8 actually happened, so a
        // console that was already UTF-8 is left as it was.
        if (g_outputCodePage && g_outputCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
            std::atexit(RestoreCodePage);
    }
    // Text buffered before the switch is flushed first, so it goes out under the old mode.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);

    // isatty() is true for NUL too; only a console has a mode.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (error == INVALID_HANDLE_VALUE || !GetConsoleMode(error, &mode))
        return false;
    // True if virtual-terminal processing was already on, or if turning it on succeeds.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
           || SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

} // namespace corvane

#endif // Q_OS_WIN
