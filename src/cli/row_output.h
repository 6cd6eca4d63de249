#pragma once

#include "export/export_writer.h"
#include "journal/journal_types.h"

#include <QString>

#include <span>

namespace corvane {

// Where corvane-collect puts its rows, one at a time as they are collected: a file written
// exactly as the export writes it, or raw CSV on standard output (no byte-order mark, no
// apostrophe guard). The header row is written at open.
class RowOutput
{
public:
    // An empty path means standard output. A file is created (under a temporary name) at once,
    // so a folder that cannot be written shows before any request is sent. moreHeaders follow
    // the grid's.
    bool open(const QString& path, const QStringList& moreHeaders = {});
    bool writeRow(std::span<const QString> cells);
    // Puts the file in place, or flushes standard output.
    bool finish();
    // Leaves no file behind (and an existing one as it was).
    void discard();
    QString error() const { return m_error; }

private:
    bool writeStdout(const QByteArray& bytes);

    bool m_toFile = false;
    ExportWriter m_writer;
    QString m_error;
};

// The two columns that name the search that found each row, when a job writes them.
QStringList SourceHeaders(bool withSource);
// A row's cells, with its search's when withSource.
QList<QString> RowCells(const CompanyRecord& record, const JobSearch& source, bool withSource);

} // namespace corvane
