/*
 * Encodes rows as CSV: each cell becomes UTF-8, gets an apostrophe in front when the style asks
 * for one, and is then quoted if needed. The fields are joined by commas and the row ends with
 * CRLF.
 */
#include "export/csv.h"

namespace corvane {

bool NeedsFormulaGuard(const QString& cell)
{
    if (cell.isEmpty())
        return false;
    switch (cell.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
    case u'\n':
        return true;
    default:
        return false;
    }
}

static void appendField(QByteArray& out, const QString& cell, CsvStyle style)
{
    QByteArray field = cell.toUtf8();
    if (style == CsvStyle::Spreadsheet && NeedsFormulaGuard(cell))
        field.prepend('\'');
    // The check runs on the bytes as they will be written, apostrophe included; a"b becomes
    // "a""b".
    const bool quote = field.contains(',') || field.contains('"') || field.contains('\r') || field.contains('\n');
    if (!quote) {
        out += field;
        return;
    }
    out += '"';
    out += field.replace("\"", "\"\"");
    out += '"';
}

QByteArray CsvRow(std::span<const QString> cells, CsvStyle style)
{
    QByteArray out;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += ',';
        appendField(out, cells[i], style);
    }
    out += "\r\n";
    return out;
}

} // namespace corvane
