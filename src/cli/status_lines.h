#pragma once

#include <QString>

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
    bool m_terminal;
    bool m_redrawing = false;
};

// An argument that cannot be used: its line, then where the usage is; returns exit status 2.
int TellBadArguments(StatusLines& status, const QString& line);

} // namespace corvane
