#pragma once

namespace corvane {

// Windows only. Console output in UTF-8 (the console's code page comes back at exit) and
// standard output in binary mode: the rows already end in CRLF, and a text-mode stream would
// write CR CR LF. True when standard error is a console that draws "\x1b[K", so the
// per-company line can be redrawn in place; false for a file, a pipe, NUL or an old console.
bool PrepareWindowsConsole();

} // namespace corvane
