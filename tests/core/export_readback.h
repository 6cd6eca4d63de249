/*
 * Gives tests the exported data back in plain form. unzipMember pulls one member out of an archive
 * as bytes, and readXlsx uses it twice: once for the shared string table, then for the first
 * worksheet, which it maps to rows of text. parseCsv turns CSV bytes into rows and reports through
 * its flag whether the input kept the strict form. filesIn, readAll and guarded help tests list an
 * export folder, load a file and build the rows they expect.
 */
#pragma once

// Reading exported files back in tests: the .xlsx through the unzip command (zlib on Windows),
// the .csv by a strict RFC 4180 parser.

#include "export/csv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#ifdef Q_OS_WIN
#include <QtEndian>

#include <zlib.h>
#endif

namespace corvane::testing {

// Sheet XML writes control characters as _xHHHH_.
inline QString unescapeOoxml(const QString& text)
{
    // The pattern is compiled once and shared by every call; for example "a_x0041_b" becomes
    // "aAb".
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    // last marks where the previous match ended, so the text between matches is copied unchanged.
    for (const QRegularExpressionMatch& m : escape.globalMatch(text)) {
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += QChar(m.captured(1).toUShort(nullptr, 16));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

#ifdef Q_OS_WIN
// Windows has no unzip command: the member is found through the archive's central directory
// and inflated with zlib.
inline QByteArray unzipMember(const QString& archive, const QString& member)
{
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray zip = file.readAll();
    // Reads outside the buffer yield 0, so a truncated archive fails the signature check below and
    // ends the search.
    const auto u16 = [&](qsizetype at) -> quint32 {
        return at >= 0 && at + 2 <= zip.size() ? qFromLittleEndian<quint16>(zip.constData() + at) : 0;
    };
    const auto u32 = [&](qsizetype at) -> quint32 {
        return at >= 0 && at + 4 <= zip.size() ? qFromLittleEndian<quint32>(zip.constData() + at) : 0;
    };
    // The last end-of-central-directory record gives the entry count (offset 10) and where the
    // central directory starts (offset 16).
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    if (end < 0)
        return {};
    const QByteArray name = member.toUtf8();
    qsizetype entry = u32(end + 16);
    // The walk stops after the recorded count, or as soon as an entry lacks the central header
    // signature.
    for (quint32 i = 0, count = u16(end + 10); i < count && u32(entry) == 0x02014b50; ++i) {
        const quint32 nameLength = u16(entry + 28);
        if (zip.mid(entry + 46, nameLength) == name) {
            const quint32 method = u16(entry + 10);
            const quint32 packed = u32(entry + 20);
            const quint32 size = u32(entry + 24);
            const qsizetype local = u32(entry + 42);
            // The local header is 30 bytes plus its own name and extra field, whose lengths can
            // differ from the central entry's, so they are read from the local header.
            const QByteArray raw = zip.mid(local + 30 + u16(local + 26) + u16(local + 28), packed);
            if (method == 0)
                return raw;
            QByteArray out(size, Qt::Uninitialized);
            z_stream stream{};
            // Method 8 is deflate with no zlib header, hence the negative window bits; any other
            // method gives an empty result.
            if (method != 8 || inflateInit2(&stream, -MAX_WBITS) != Z_OK)
                return {};
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
            stream.avail_in = uInt(raw.size());
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            const int result = inflate(&stream, Z_FINISH);
            inflateEnd(&stream);
            // The output counts only if the stream ended and filled exactly the size the directory
            // recorded.
            return result == Z_STREAM_END && stream.total_out == size ? out : QByteArray();
        }
        // Moves past the fixed 46 bytes, the name, the extra field and the comment to the next
        // entry.
        entry += 46 + nameLength + u16(entry + 30) + u16(entry + 32);
    }
    return {};
}
#else
inline QByteArray unzipMember(const QString& archive, const QString& member)
{
    QProcess unzip;
    // With -p the member's bytes go to standard output; a timeout or nonzero exit gives an empty
    // result.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0)
        return {};
    return unzip.readAllStandardOutput();
}
#endif

// The first sheet's cells as text, row by row, whether its strings are shared or inline.
struct Sheet
{
    QList<QStringList> rows;
    QByteArray xml;
    QStringList problems; // cells that are not plain strings
};

inline Sheet readXlsx(const QString& path)
{
    QStringList shared;
    // A missing shared string table gives an empty list, so every "s" cell then reads as an empty
    // string.
    QXmlStreamReader sst(unzipMember(path, QStringLiteral("xl/sharedStrings.xml")));
    while (!sst.atEnd()) {
        if (sst.readNext() == QXmlStreamReader::StartElement && sst.name() == u"si") {
            QString text;
            // All t elements inside one si are joined, so rich text runs come back as one string.
            while (!(sst.readNext() == QXmlStreamReader::EndElement && sst.name() == u"si") && !sst.atEnd()) {
                if (sst.isStartElement() && sst.name() == u"t")
                    text += unescapeOoxml(sst.readElementText());
            }
            shared << text;
        }
    }

    Sheet sheet;
    sheet.xml = unzipMember(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    QXmlStreamReader xml(sheet.xml);
    QString cellType;
    int column = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"row") {
            sheet.rows.append(QStringList());
        } else if (xml.name() == u"c") {
            cellType = xml.attributes().value(QLatin1String("t")).toString();
            const QString ref = xml.attributes().value(QLatin1String("r")).toString();
            // The letters of the reference give the column; "AB3" yields 1*26+2 = 28, and the
            // decrement makes it 27, counting from zero.
            column = 0;
            for (QChar c : ref) {
                if (!c.isLetter())
                    break;
                column = column * 26 + (c.unicode() - u'A' + 1);
            }
            --column;
            if (cellType != u"s" && cellType != u"inlineStr")
                sheet.problems << ref + QStringLiteral(" has type ") + cellType;
        } else if (xml.name() == u"f") {
            sheet.problems << QStringLiteral("a formula");
        } else if (xml.name() == u"v" || xml.name() == u"t") {
            const QString text = unescapeOoxml(xml.readElementText());
            QStringList& row = sheet.rows.last();
            // The row is padded with empty strings, so cells skipped in the XML leave gaps at
            // their columns.
            while (row.size() <= column)
                row << QString();
            row[column] = cellType == u"s" ? shared.value(text.toInt()) : text;
        }
    }
    return sheet;
}

// RFC 4180 with CRLF rows; fails on anything else.
inline QList<QStringList> parseCsv(const QByteArray& bytes, bool* strict)
{
    *strict = true;
    // A failure clears the flag and returns only the rows finished so far, so a partial last row
    // is dropped.
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'"') {
            ++i;
            for (;;) {
                if (i >= text.size()) {
                    *strict = false;
                    return rows;
                }
                if (text[i] == u'"') {
                    // A doubled quote inside quotes stands for one literal quote.
                    if (i + 1 < text.size() && text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        }
        // Reads an unquoted field, or what follows a closing quote, up to a comma or a line break;
        // a quote met here clears the flag but reading goes on.
        while (i < text.size() && text[i] != u',' && text[i] != u'\r' && text[i] != u'\n') {
            if (text[i] == u'"')
                *strict = false;
            field += text[i++];
        }
        if (i >= text.size()) {
            *strict = false; // every row ends with CRLF
            return rows;
        }
        if (text[i] == u',') {
            row << field;
            field.clear();
            ++i;
        } else if (text.mid(i, 2) == u"\r\n") {
            row << field;
            rows << row;
            field.clear();
            row.clear();
            i += 2;
        } else {
            *strict = false; // a bare CR or LF outside quotes
            return rows;
        }
    }
    return rows;
}

inline QStringList filesIn(const QString& folder)
{
    // Names come sorted and include hidden entries, without . and ..
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A row as the CSV export writes it: an apostrophe before a cell that could start a formula.
inline QStringList guarded(QStringList row)
{
    // The row is taken by value, so the caller's list is left as it was.
    for (QString& cell : row) {
        if (NeedsFormulaGuard(cell))
            cell.prepend(u'\'');
    }
    return row;
}

} // namespace corvane::testing
