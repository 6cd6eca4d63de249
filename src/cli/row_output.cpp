/*
 * Each row goes either to an ExportWriter, which builds the file under a temporary name and puts
 * it in place at finish(), or as raw CSV to standard output, flushed on each write. m_error keeps
 * the last failure: for a file it stops further rows and makes finish() discard, while for
 * standard output it only decides what finish() returns. Call open, then writeRow per row, then
 * finish or discard.
 */
#include "cli/row_output.h"

#include "cli/cli_texts.h"
#include "export/columns.h"
#include "export/csv.h"

#include <cstdio>

namespace corvane {

bool RowOutput::open(const QString& path, const QStringList& moreHeaders)
{
    m_toFile = !path.isEmpty();
    if (!m_toFile) {
        writeStdout(CsvRow(GridHeaders() + moreHeaders, CsvStyle::Raw)); // a failure shows at finish()
        return true;
    }
    // Expects a path ending in .xlsx or .csv, because the format is taken from the ending without
    // a check here; the true keeps .xlsx memory flat however many rows follow.
    const ExportResult result = m_writer.open(path, *ExportFormatForPath(path), true, moreHeaders);
    m_error = result.error;
    return result.ok;
}

bool RowOutput::writeRow(std::span<const QString> cells)
{
    if (!m_toFile)
        return writeStdout(CsvRow(cells, CsvStyle::Raw));
    // After one failed write no more rows reach the file, so the first error is the one reported.
    if (!m_error.isEmpty())
        return false;
    const ExportResult result = m_writer.writeRow(cells);
    m_error = result.error;
    return result.ok;
}

bool RowOutput::finish()
{
    // An empty write only flushes, and a failure on any earlier row still makes this false.
    if (!m_toFile)
        return m_error.isEmpty() && writeStdout(QByteArray());
    if (!m_error.isEmpty()) {
        m_writer.discard();
        return false;
    }
    const ExportResult result = m_writer.commit();
    m_error = result.error;
    return result.ok;
}

void RowOutput::discard()
{
    if (m_toFile)
        m_writer.discard();
    else
        std::fflush(stdout);
}

QStringList SourceHeaders(bool withSource)
{
    return withSource ? QStringList{texts::kCliSourceKeyword, texts::kCliSourceRegion} : QStringList{};
}

QList<QString> RowCells(const CompanyRecord& record, const JobSearch& source, bool withSource)
{
    QList<QString> cells(record.columns.begin(), record.columns.end());
    // The keyword and region follow the grid's cells, in the same order as SourceHeaders.
    if (withSource)
        cells << source.keyword << source.region;
    return cells;
}

// Flushed row by row, so a reader downstream sees each company as it comes.
bool RowOutput::writeStdout(const QByteArray& bytes)
{
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size())
        || std::fflush(stdout) != 0) {
        m_error = texts::kCliStdoutFailed;
        return false;
    }
    return true;
}

} // namespace corvane
