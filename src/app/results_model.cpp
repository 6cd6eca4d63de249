/*
 * Table model of the collected companies: the fixed columns from kGridColumns, plus two source
 * columns with each row's search keyword and region while they are switched on. Rows come in
 * through appendRecord into pending lists and join the shown rows in one batch when the queued
 * flush runs. showRows, sources and records flush at once, so their callers see every row. Rows,
 * marks and sources are three parallel lists indexed by row, which grow and clear together.
 */
#include "app/results_model.h"

#include "app/window_texts.h"
#include "export/columns.h"

#include <QColor>

#include <QGuiApplication>
#include <QMetaObject>
#include <QPalette>

namespace corvane {

// Builds the tooltip from the failure bits, one line per bit in a fixed order. For example, a
// result page failure and a contact page failure on page 3 give two lines joined by a newline, and
// the first carries the page number.
QString FailureText(const RowMark& mark)
{
    QStringList parts;
    if (mark.failures & FailedResultPage)
        parts.append(window::kResultPageFailed.arg(mark.page));
    if (mark.failures & FailedResultList)
        parts.append(window::kResultListUnreadable.arg(mark.page));
    if (mark.failures & FailedIntroductionPage)
        parts.append(window::kIntroductionPageFailed);
    if (mark.failures & FailedContactPage)
        parts.append(window::kContactPageFailed);
    return parts.join(u'\n');
}

ResultsModel::ResultsModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: only the invisible root has rows or columns.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount + (m_sourceColumns ? 2 : 0);
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    // checkIndex rejects an index out of range or from another model before any list is read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Source cells read m_sources, which flush keeps as long as m_rows. Column ColumnCount holds
    // the keyword and the column after it holds the region.
    if (role == Qt::DisplayRole && index.column() >= ColumnCount) {
        const JobSearch& source = m_sources.at(index.row());
        return index.column() == ColumnCount ? source.keyword : source.region;
    }
    if (role == Qt::DisplayRole)
        return m_rows.at(index.row())[index.column()];
    // A row with a failed page says so in its serial cell; the cells stay as collected.
    const RowMark& mark = m_marks.at(index.row());
    if (index.column() == ColSerial && mark.failures != FailedNothing) {
        if (role == Qt::ForegroundRole)
            return QColor::fromRgb(window::kStatusRgb);
        if (role == Qt::ToolTipRole)
            return FailureText(mark);
    }
    // The fixed column is shaded like the header, as fixed cells usually are.
    if (role == Qt::BackgroundRole && index.column() == ColSerial)
        return QGuiApplication::palette().button();
    return {};
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Header text is given only for horizontal display. The two source headers exist only while
    // their columns are shown; everything else falls to the base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString::fromUtf16(kGridColumns[section].header);
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_sourceColumns && section == ColumnCount)
        return window::kSourceKeyword;
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_sourceColumns && section == ColumnCount + 1)
        return window::kSourceRegion;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ResultsModel::setSourceColumns(bool shown)
{
    // A call with the state already set returns early, so each begin/end pair matches a real
    // change of two columns.
    if (shown == m_sourceColumns)
        return;
    const int first = ColumnCount;
    if (shown)
        beginInsertColumns({}, first, first + 1);
    else
        beginRemoveColumns({}, first, first + 1);
    // The flag changes between begin and end, so views see the old column count before the change
    // and the new count after it.
    m_sourceColumns = shown;
    if (shown)
        endInsertColumns();
    else
        endRemoveColumns();
}

const QList<JobSearch>& ResultsModel::sources()
{
    flush();
    return m_sources;
}

// A marked row adds to m_markedCount at once, before it is flushed.
void ResultsModel::appendRecord(const CompanyRecord& record, RowMark mark)
{
    m_pending.append(record);
    // Each row takes the source set last by setNewRowSource; clear resets that source to an empty
    // search.
    m_pendingSources.append(m_newRowSource);
    m_pendingMarks.append(mark);
    if (mark.failures != FailedNothing)
        ++m_markedCount;
    if (!m_flushQueued) {
        // Queued behind the rows already waiting in the event queue, so they land together.
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &ResultsModel::flush, Qt::QueuedConnection);
    }
}

void ResultsModel::appendRecords(const QList<CompanyRecord>& records)
{
    for (const CompanyRecord& record : records)
        appendRecord(record);
}

void ResultsModel::showRows(const QList<CollectedRow>& rows, const QList<JobSearch>& sources)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // With no sources given, rows keep whatever source was set last.
        if (!sources.isEmpty())
            setNewRowSource(sources.value(i));
        appendRecord(rows[i].record, {rows[i].failures, rows[i].page});
    }
    // The flush runs right away, so the rows are in the grid when showRows returns; the queued
    // flush then finds nothing pending.
    flush();
}

void ResultsModel::flush()
{
    // The flag is reset first, so the next appendRecord queues a new flush even when this one
    // returns early.
    m_flushQueued = false;
    if (m_pending.isEmpty())
        return;
    const int first = static_cast<int>(m_rows.size());
    // For example, with 10 rows shown and 4 pending, rows 10 to 13 are inserted.
    beginInsertRows({}, first, first + static_cast<int>(m_pending.size()) - 1);
    m_rows.append(std::move(m_pending));
    m_pending.clear();
    m_marks.append(std::move(m_pendingMarks));
    m_pendingMarks.clear();
    m_sources.append(std::move(m_pendingSources));
    m_pendingSources.clear();
    endInsertRows();
}

void ResultsModel::clear()
{
    m_pending.clear();
    m_pendingMarks.clear();
    m_pendingSources.clear();
    m_newRowSource = {};
    m_markedCount = 0;
    setSourceColumns(false);
    if (m_rows.isEmpty())
        return;
    // Removing rather than resetting keeps the views' column widths and hidden columns.
    beginRemoveRows({}, 0, static_cast<int>(m_rows.size()) - 1);
    m_rows.clear();
    m_marks.clear();
    m_sources.clear();
    endRemoveRows();
}

int ResultsModel::recordCount() const
{
    // Pending rows are counted too, so the count is right even before the queued flush runs.
    return static_cast<int>(m_rows.size() + m_pending.size());
}

const QList<CompanyRecord>& ResultsModel::records()
{
    // The flush runs first, so the returned list includes rows still waiting.
    flush();
    return m_rows;
}

} // namespace corvane
