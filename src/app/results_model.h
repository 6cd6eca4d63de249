#pragma once

#include "journal/journal_types.h"
#include "portal/company_record.h"

#include <QAbstractTableModel>
#include <QList>

namespace corvane {

// What failed behind a row (FetchFailure bits) and the result page it came from.
struct RowMark
{
    int failures = FailedNothing;
    int page = 0;
};

// The tooltip of a marked row: what failed, one line each.
QString FailureText(const RowMark& mark);

// The rows of the results grid. Rows reported one by one are gathered and inserted in
// batches, so tens of thousands of rows do not cost one view update each.
class ResultsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ResultsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Queues a row; it reaches the view with the next batch (or flush()).
    void appendRecord(const CompanyRecord& record, RowMark mark = {});
    // A job's rows carry the search that found them in two more columns, shown from now until
    // clear(); rows appended from now on came from source.
    void setSourceColumns(bool shown);
    bool sourceColumns() const { return m_sourceColumns; }
    void setNewRowSource(const JobSearch& source) { m_newRowSource = source; }
    // The search each row came from (empty searches outside a job); flushes first.
    const QList<JobSearch>& sources();
    void appendRecords(const QList<CompanyRecord>& records);
    // Rows as the journal keeps them, with their marks, and flushed; sources: each row's search
    // (a job's rows), or empty.
    void showRows(const QList<CollectedRow>& rows, const QList<JobSearch>& sources = {});
    void flush();
    void clear();

    // Rows shown and rows still queued.
    int recordCount() const;
    const QList<CompanyRecord>& records(); // flushes first
    // Rows with a failure mark, shown and queued.
    int markedCount() const { return m_markedCount; }
    RowMark mark(int row) const { return m_marks.value(row); }

private:
    QList<CompanyRecord> m_rows;
    QList<RowMark> m_marks;
    QList<CompanyRecord> m_pending;
    QList<RowMark> m_pendingMarks;
    QList<JobSearch> m_sources;
    QList<JobSearch> m_pendingSources;
    JobSearch m_newRowSource;
    bool m_sourceColumns = false;
    int m_markedCount = 0;
    bool m_flushQueued = false;
};

} // namespace corvane
