#pragma once

#include <QList>
#include <QPair>
#include <QRect>
#include <QSize>

class QEvent;
class QObject;
class QWidget;

namespace corvane {

struct Form1Controls;

// Where the main window's controls stand as its size changes: the grid takes what the window
// gains, the search frame and the bar widen with it, the run column keeps to the right edge, the
// footer keeps to the bottom, the rest stays; and the status line wraps where its
// row's room ends (before the first of the export button, the bar and the export notice that
// shows, else before the window's edge), pushing the grid down rather than running under it.
class Form1Layout
{
public:
    // The window's size as laid out at start; it can grow from there, never shrink.
    static QSize DefaultSize();
    // Larger sizes give the grid more room; below the default the layout would not fit.
    static void SetDefaultSize(QWidget* form);

    // Takes the places the controls have at the default size; notice: the export notice beside
    // the completion line. The status line's neighbours are watched from form's event filter.
    void start(QWidget* form, const Form1Controls& controls, QWidget* notice);
    // After the window's size changed.
    void follow();
    // In the middle of the screen the window is on, at its first show without a remembered place.
    void centre();
    // Whether an event on watched changes the status line's room; the row is then laid out again.
    bool changesStatusRow(QObject* watched, QEvent* event) const;
    void layoutStatusRow();

private:
    QWidget* m_form = nullptr;
    const Form1Controls* m_controls = nullptr;
    QWidget* m_notice = nullptr;
    QRect m_gridAtStart;
    QRect m_frameAtStart;
    QRect m_barAtStart;
    QRect m_columnAtStart;
    QList<QPair<QWidget*, int>> m_footerTops;
    bool m_layingOut = false;
};

} // namespace corvane
