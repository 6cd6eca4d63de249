/*
 * Keeps the window's controls placed as the window grows past its default size, which is also its
 * minimum. start records the base geometries of the grid, the frame, the bar, the run column and
 * the footer labels' tops, and makes the form the event filter of the status line and its
 * neighbours. follow moves and widens everything by how far the window exceeds DefaultSize.
 * layoutStatusRow fits the status line's wrap width and the grid's top around what is visible
 * beside it, and changesStatusRow picks out the events that call for it.
 */
#include "app/form1_layout.h"

#include "app/auto_size_label.h"
#include "app/form1_controls.h"
#include "app/results_view.h"
#include "app/window_texts.h"

#include <QEvent>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

#include <algorithm>

namespace corvane {

QSize Form1Layout::DefaultSize()
{
    // In table units this is 14775 + 2250 = 17025 wide and 8670 high, before Px converts it.
    return {window::Px(kSpecifiedWidth + kRunColumnWidth), window::Px(8670)};
}

void Form1Layout::SetDefaultSize(QWidget* form)
{
    // The minimum equals the default size, so the window only grows from the base that start
    // records.
    form->setMinimumSize(DefaultSize());
    form->resize(DefaultSize());
}

// Call after BuildForm1Controls: every later follow adds to the geometries taken here. Only the
// address of controls is kept, so the struct must outlive this object.
void Form1Layout::start(QWidget* form, const Form1Controls& controls, QWidget* notice)
{
    m_form = form;
    m_controls = &controls;
    m_notice = notice;
    m_gridAtStart = controls.msFlexGrid1->geometry();
    m_frameAtStart = controls.frame1->geometry();
    m_barAtStart = controls.progressBar1->geometry();
    m_columnAtStart = controls.runControls->geometry();
    for (QWidget* footer : {static_cast<QWidget*>(controls.label4), static_cast<QWidget*>(controls.label5),
                            static_cast<QWidget*>(controls.label6), static_cast<QWidget*>(controls.label7),
                            static_cast<QWidget*>(controls.label8), static_cast<QWidget*>(controls.label9)})
        m_footerTops.append({footer, footer->y()});
    // The status line's room changes as its neighbours come and go, and with its own text.
    for (QWidget* watched : {static_cast<QWidget*>(controls.label3), static_cast<QWidget*>(controls.command3),
                             static_cast<QWidget*>(controls.progressBar1), notice})
        watched->installEventFilter(form);
    layoutStatusRow();
}

void Form1Layout::follow()
{
    // For a window 100 px wider and 40 px taller, the footers move down 40, the frame and the bar
    // grow 100 wider, and the run column moves 100 right and grows 40 taller.
    const QSize extra = m_form->size() - DefaultSize();
    for (const auto& [footer, top] : m_footerTops)
        footer->move(footer->x(), top + std::max(extra.height(), 0));
    // The search frame and the bar widen with the grid; the run column keeps to the right edge.
    const int wider = std::max(extra.width(), 0);
    m_controls->frame1->setGeometry(m_frameAtStart.adjusted(0, 0, wider, 0));
    m_controls->progressBar1->setGeometry(m_barAtStart.adjusted(0, 0, wider, 0));
    // The export notice takes the bar's place, so it has the bar's room (a long name elides less).
    m_notice->setGeometry(m_controls->progressBar1->geometry());
    m_controls->runControls->setGeometry(m_columnAtStart.translated(wider, 0).adjusted(0, 0, 0, std::max(extra.height(), 0)));
    layoutStatusRow();
}

void Form1Layout::centre()
{
    // With no screen, the window stays where it is.
    if (const QScreen* target = m_form->screen()) {
        QRect frame = m_form->frameGeometry();
        frame.moveCenter(target->availableGeometry().center());
        m_form->move(frame.topLeft());
    }
}

bool Form1Layout::changesStatusRow(QObject* watched, QEvent* event) const
{
    const QEvent::Type type = event->type();
    // Any watched widget's show or hide counts, but a resize counts only for label3, whose height
    // decides the grid's top; before start, m_controls is null.
    return type == QEvent::Show || type == QEvent::Hide || (m_controls && watched == m_controls->label3 && type == QEvent::Resize);
}

void Form1Layout::layoutStatusRow()
{
    // Setting the wrap width or the grid's geometry can resize label3, whose Resize event comes
    // back through the filter; the flag stops that re-entry. Without a notice, start has not run.
    if (m_layingOut || !m_notice)
        return;
    m_layingOut = true;
    const Form1Controls& c = *m_controls;
    AutoSizeLabel* status = c.label3;
    // The room ends at the run column unless a visible neighbour to the status line's right starts
    // sooner.
    int roomEnds = c.runControls->x();
    for (QWidget* neighbour : {static_cast<QWidget*>(c.command3), static_cast<QWidget*>(c.progressBar1), m_notice}) {
        if (neighbour->isVisibleTo(m_form) && neighbour->x() > status->x())
            roomEnds = std::min(roomEnds, neighbour->x());
    }
    // 60 units in Px are kept free between the status text and whatever ends its room.
    status->setWrapWidth(roomEnds - status->x() - window::Px(60));

    const QSize extra = m_form->size() - DefaultSize();
    QRect grid = m_gridAtStart.adjusted(0, 0, std::max(extra.width(), 0), std::max(extra.height(), 0));
    // Only a shown, non-empty status line pushes the grid down, to 60 units below its bottom;
    // otherwise the grid keeps its grown base top.
    if (status->isVisibleTo(m_form) && !status->text().isEmpty())
        grid.setTop(std::max(grid.top(), status->geometry().bottom() + window::Px(60)));
    c.msFlexGrid1->setGeometry(grid);
    m_layingOut = false;
}

} // namespace corvane
