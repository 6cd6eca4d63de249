#pragma once

#include <QTableView>

namespace corvane {

// The results grid: a header row, no row numbers, and column 0 held in place while the rest
// scrolls sideways (a second view showing only column 0 lies over the left edge).
class ResultsView : public QTableView
{
    Q_OBJECT

public:
    explicit ResultsView(QAbstractItemModel* model, QWidget* parent = nullptr);

    QTableView* frozenColumnView() const { return m_frozen; }
    void setHeaderHeight(int pixels);
    // While on, rows added at the bottom are scrolled into view, unless the user has scrolled
    // away from the bottom.
    void setFollowNewRows(bool follow) { m_followNewRows = follow; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void updateGeometries() override;

private:
    void updateFrozenGeometry();
    void updateRowHeight();
    void hideScrolledColumns();
    // Widens the serial column to its largest number; it never shrinks below its set width.
    void fitSerialColumn();

    QTableView* m_frozen = nullptr;
    QWidget* m_frameLines = nullptr;
    bool m_followNewRows = false;
    bool m_followNow = false;
};

} // namespace corvane
