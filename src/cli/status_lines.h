#pragma once

#include <QString>

#include <mutex>

namespace corvane {

// Status lines on standard error. On a terminal the per-company line is redrawn in place;
// elsewhere it would only fill logs, so it is left out.
class StatusLines
{
public:
    StatusLines();
    void line(const QString& text);
    void redraw(const QString& text);
    // Keeps the last redrawn line on screen.
    void endRedraw();

private:
    void endRedrawLocked();

    bool m_terminal;
    // A journal opening on a helper thread may have a line to tell while the run starts.
    std::mutex m_mutex;
    bool m_redrawing = false;
};

// An argument that cannot be used: its line, then where the usage is; returns exit status 2.
int TellBadArguments(StatusLines& status, const QString& line);

} // namespace corvane
