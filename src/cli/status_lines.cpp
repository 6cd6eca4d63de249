#include "cli/status_lines.h"

#include <cstdio>

#include <unistd.h>

namespace corvane {

StatusLines::StatusLines()
    : m_terminal(isatty(STDERR_FILENO) != 0)
{
}

void StatusLines::line(const QString& text)
{
    endRedraw();
    std::fputs((text + u'\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void StatusLines::redraw(const QString& text)
{
    if (!m_terminal)
        return;
    std::fputs(("\r" + text.toUtf8() + "\x1b[K").constData(), stderr);
    std::fflush(stderr);
    m_redrawing = true;
}

void StatusLines::endRedraw()
{
    if (m_redrawing)
        std::fputc('\n', stderr);
    m_redrawing = false;
}

} // namespace corvane
