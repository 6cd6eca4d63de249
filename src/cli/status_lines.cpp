/*
 * All output to standard error goes through one mutex, so a plain line never lands inside a
 * redrawn one: each plain line first ends any pending redraw with a newline. Whether redraws are
 * shown at all is settled once, at construction.
 */
#include "cli/status_lines.h"

#include "cli/cli_texts.h"
#include "cli/exit_status.h"

#include <QtGlobal>

#include <cstdio>

#ifdef Q_OS_WIN
#include "cli/console_win.h"
#else
#include <unistd.h>
#endif

namespace corvane {

StatusLines::StatusLines()
#ifdef Q_OS_WIN
    : m_terminal(PrepareWindowsConsole())
#else
    : m_terminal(isatty(STDERR_FILENO) != 0)
#endif
{
}

void StatusLines::line(const QString& text)
{
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::lock_guard lock(m_mutex);
    endRedrawLocked();
    std::fputs(bytes.constData(), stderr);
    std::fflush(stderr);
}

void StatusLines::redraw(const QString& text)
{
    if (!m_terminal)
        return;
    // The carriage return goes back to the start of the line, and ESC [K clears what is left of an
    // older, longer text.
    const QByteArray bytes = "\r" + text.toUtf8() + "\x1b[K";
    std::lock_guard lock(m_mutex);
    std::fputs(bytes.constData(), stderr);
    std::fflush(stderr);
    m_redrawing = true;
}

void StatusLines::endRedraw()
{
    std::lock_guard lock(m_mutex);
    endRedrawLocked();
}

void StatusLines::endRedrawLocked()
{
    if (m_redrawing)
        std::fputc('\n', stderr);
    m_redrawing = false;
}

int TellBadArguments(StatusLines& status, const QString& line)
{
    // The whole usage would push the line itself off the screen.
    status.line(line);
    status.line(texts::kCliSeeHelp);
    return kExitBadArguments;
}

} // namespace corvane
