#pragma once

#include <QByteArray>
#include <QString>

#include <span>

namespace corvane {

enum class CsvStyle {
    Spreadsheet, // for a file a person opens: cells that could start a formula get an apostrophe
    Raw,         // for programs: cells exactly as collected
};

// The UTF-8 byte-order mark that lets spreadsheet programs recognise UTF-8.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// One CSV record in UTF-8 with its CRLF: fields quoted only when they hold a comma, a quote,
// a CR or an LF, quotes doubled.
QByteArray CsvRow(std::span<const QString> cells, CsvStyle style);

// The apostrophe guard alone: true for a cell that begins with = + - @, a tab, a CR or an LF.
bool NeedsFormulaGuard(const QString& cell);

} // namespace corvane
