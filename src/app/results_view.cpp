#include "app/results_view.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace corvane {
namespace {

// The grid's frame, drawn over its header, cells and scroll bars. At a scale such as 1.25 the
// one-pixel frame falls between device pixels, and the children, rounded onto the same pixels,
// paint over its top and right lines; these lines are whole device pixels at the very edge.
class FrameLines : public QWidget
{
public:
    explicit FrameLines(QWidget* grid)
        : QWidget(grid)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal scale = devicePixelRatioF();
        if (qFuzzyCompare(scale, qreal(qRound(scale))))
            return; // whole device pixels: the style's own frame shows
        QPainter painter(this);
        painter.scale(1 / scale, 1 / scale);
        const int w = qRound(width() * scale);
        const int h = qRound(height() * scale);
        const QColor line = palette().color(QPalette::Mid);
        for (const QRect edge : {QRect(0, 0, w, 1), QRect(0, h - 1, w, 1), QRect(0, 0, 1, h), QRect(w - 1, 0, 1, h)})
            painter.fillRect(edge, line);
    }
};

} // namespace

ResultsView::ResultsView(QAbstractItemModel* model, QWidget* parent)
    : QTableView(parent)
    , m_frozen(new QTableView(this))
{
    setModel(model);
    verticalHeader()->hide();
    // Fixed row heights keep long grids cheap to lay out.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
    setEditTriggers(NoEditTriggers);
    // Tab moves on to the next control, not to the next cell.
    setTabKeyNavigation(false);
    setHorizontalScrollMode(ScrollPerPixel);

    m_frozen->setObjectName(QStringLiteral("MSFlexGrid1FixedColumn"));
    m_frozen->setModel(model);
    m_frozen->setSelectionModel(selectionModel());
    m_frozen->setFocusPolicy(Qt::NoFocus);
    m_frozen->verticalHeader()->hide();
    m_frozen->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_frozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_frozen->horizontalHeader()->setHighlightSections(false);
    m_frozen->setWordWrap(false);
    m_frozen->setEditTriggers(NoEditTriggers);
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollMode(verticalScrollMode());
    m_frozen->setFrameShape(QFrame::NoFrame);
    hideScrolledColumns();
    m_frozen->setColumnWidth(0, columnWidth(0));

    updateRowHeight();
    viewport()->stackUnder(m_frozen);
    m_frozen->show();

    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int newSize) {
        if (section == 0) {
            m_frozen->setColumnWidth(0, newSize);
            updateFrozenGeometry();
        }
    });
    connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(model, &QAbstractItemModel::columnsInserted, this, &ResultsView::hideScrolledColumns);
    connect(model, &QAbstractItemModel::modelReset, this, &ResultsView::hideScrolledColumns);
    // Serial numbers are never cut short: "29…" could be any of a thousand rows.
    setTextElideMode(Qt::ElideNone);
    m_frozen->setTextElideMode(Qt::ElideNone);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ResultsView::fitSerialColumn);
    // Following the newest row: whether the last row is in view is decided before new rows
    // come, from what the view shows, so the fixed column's view (whose range can lag a layout
    // behind) never counts as the user scrolling away.
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const int lastShown = rowAt(viewport()->height() - 1);
        m_followNow = m_followNewRows && (lastShown < 0 || lastShown >= this->model()->rowCount() - 1);
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!m_followNow)
            return;
        // Both views lay the new rows out now, so their ranges agree before the scroll.
        m_frozen->doItemsLayout();
        doItemsLayout();
        scrollToBottom();
    });
    updateFrozenGeometry();
    m_frameLines = new FrameLines(this);
    m_frameLines->setGeometry(rect());
    m_frameLines->raise();
}

void ResultsView::setHeaderHeight(int pixels)
{
    horizontalHeader()->setFixedHeight(pixels);
    m_frozen->horizontalHeader()->setFixedHeight(pixels);
    updateGeometries();
}

void ResultsView::hideScrolledColumns()
{
    const int columns = model() ? model()->columnCount() : 0;
    for (int column = 1; column < columns; ++column)
        m_frozen->setColumnHidden(column, true);
}

void ResultsView::fitSerialColumn()
{
    const int rows = model()->rowCount();
    if (rows == 0)
        return;
    // Serial numbers grow down the grid; the last row holds the widest.
    const QModelIndex last = model()->index(rows - 1, 0);
    const QString serial = last.data().toString();
    const int needed = fontMetrics().horizontalAdvance(serial)
                       + 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
    if (needed > columnWidth(0))
        setColumnWidth(0, needed);
}

void ResultsView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_frozen->setFont(font());
        updateRowHeight();
    }
}

void ResultsView::updateRowHeight()
{
    // A grid row is as high as a line of its font and a little air, not the style's
    // roomy default; both views keep the same rows so they scroll side by side.
    const int height = fontMetrics().height() + 4;
    for (QTableView* view : {static_cast<QTableView*>(this), m_frozen}) {
        view->verticalHeader()->setMinimumSectionSize(1);
        view->verticalHeader()->setDefaultSectionSize(height);
    }
}

void ResultsView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    updateFrozenGeometry();
    if (m_frameLines) {
        m_frameLines->setGeometry(rect());
        m_frameLines->raise();
    }
}

void ResultsView::updateGeometries()
{
    QTableView::updateGeometries();
    if (m_frozen)
        updateFrozenGeometry();
}

void ResultsView::updateFrozenGeometry()
{
    m_frozen->setGeometry(frameWidth(), frameWidth(), columnWidth(0),
                          viewport()->height() + horizontalHeader()->height());
}

QModelIndex ResultsView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    // Keep a cell reached by the keyboard out from under the fixed column.
    if (cursorAction == MoveLeft && current.column() > 0
        && visualRect(current).topLeft().x() < m_frozen->columnWidth(0)) {
        const int newValue = horizontalScrollBar()->value() + visualRect(current).topLeft().x()
                             - m_frozen->columnWidth(0);
        horizontalScrollBar()->setValue(newValue);
    }
    return current;
}

void ResultsView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (index.column() > 0) {
        QTableView::scrollTo(index, hint);
        return;
    }
    // Column 0 never scrolls sideways; only bring its row into view.
    const int sideways = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(sideways);
}

} // namespace corvane
