#pragma once

#include "portal/company_record.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <span>

namespace corvane {

enum class ExportFormat { Xlsx, Csv };

// The format a file name asks for by its ending (case-insensitive); none for other endings.
std::optional<ExportFormat> ExportFormatForPath(const QString& path);

struct ExportResult
{
    bool ok = true;
    QString error; // names the file and the reason; empty when ok
};

// Excel's limit for one cell; longer texts are cut to it in .xlsx files.
inline constexpr int kXlsxCellLimit = 32767;

// Writes a table row by row: .xlsx (every cell a string, the grid's column widths, the header
// row frozen) or .csv (UTF-8 with a byte-order mark, apostrophe guard). The file appears under
// its name only at commit(); until then it is a temporary file in the same folder, which a
// failure or the destructor removes.
class ExportWriter
{
public:
    ExportWriter();
    ~ExportWriter();
    ExportWriter(const ExportWriter&) = delete;
    ExportWriter& operator=(const ExportWriter&) = delete;

    // Creates the temporary file and writes the grid's header row, with the grid's widths
    // (columns.h), and moreHeaders after it. constantMemory keeps an .xlsx writer's memory flat
    // however many rows follow (cells are written inline, row by row).
    ExportResult open(const QString& path, ExportFormat format, bool constantMemory = true,
                      const QStringList& moreHeaders = {});
    ExportResult writeRow(std::span<const QString> cells);
    ExportResult commit();
    void discard();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The whole grid at once: its rows with its headers and widths (columns.h).
ExportResult ExportRecords(const QString& path, ExportFormat format, const QList<CompanyRecord>& records);
// The same with more columns after the grid's: moreHeaders, and each row's more cells.
ExportResult ExportRecords(const QString& path, ExportFormat format, const QList<CompanyRecord>& records,
                           const QStringList& moreHeaders, const QList<QStringList>& moreCells);

} // namespace corvane
