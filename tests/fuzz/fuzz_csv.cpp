// A raw CSV row read back with a strict RFC 4180 reader gives the cells as written; the
// spreadsheet style gives them with the apostrophe guard. Input: cells separated by 0xFF
// (a byte UTF-8 never holds).

#include "fuzz_check.h"
#include "export/csv.h"

#include <QByteArray>
#include <QList>

#include <optional>

using namespace corvane;

namespace {

// One record ended by CRLF; empty when the bytes are anything else. Quotes only where the
// writer must put them, so a needless quote also fails.
std::optional<QList<QByteArray>> ReadRecord(const QByteArray& row)
{
    if (!row.endsWith("\r\n"))
        return std::nullopt;
    const qsizetype end = row.size() - 2;
    QList<QByteArray> fields;
    qsizetype i = 0;
    while (true) {
        QByteArray field;
        if (i < end && row[i] == '"') {
            ++i;
            while (true) {
                if (i >= end)
                    return std::nullopt;
                if (row[i] == '"') {
                    if (i + 1 < end && row[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += row[i++];
            }
            const bool needed = field.contains(',') || field.contains('"') || field.contains('\r')
                                || field.contains('\n');
            if (!needed)
                return std::nullopt;
        } else {
            while (i < end && row[i] != ',') {
                if (row[i] == '"' || row[i] == '\r' || row[i] == '\n')
                    return std::nullopt;
                field += row[i++];
            }
        }
        fields.append(field);
        if (i == end)
            return fields;
        if (row[i] != ',')
            return std::nullopt;
        ++i;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QList<QString> cells;
    for (const QByteArray& piece : QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)).split('\xFF'))
        cells.append(QString::fromUtf8(piece));

    const auto raw = ReadRecord(CsvRow(cells, CsvStyle::Raw));
    FUZZ_CHECK(raw.has_value());
    FUZZ_CHECK(raw->size() == cells.size());
    for (qsizetype k = 0; k < cells.size(); ++k)
        FUZZ_CHECK(QString::fromUtf8(raw->at(k)) == cells.at(k));

    const auto guarded = ReadRecord(CsvRow(cells, CsvStyle::Spreadsheet));
    FUZZ_CHECK(guarded.has_value());
    FUZZ_CHECK(guarded->size() == cells.size());
    for (qsizetype k = 0; k < cells.size(); ++k) {
        const QString& cell = cells.at(k);
        FUZZ_CHECK(QString::fromUtf8(guarded->at(k)) == (NeedsFormulaGuard(cell) ? u'\'' + cell : cell));
    }
    return 0;
}
