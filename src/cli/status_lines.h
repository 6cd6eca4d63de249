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

} // namespace corvane
