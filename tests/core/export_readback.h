#pragma once

// Reading exported files back in tests: the .xlsx through the unzip command, the .csv by a
// strict RFC 4180 parser.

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

namespace corvane::testing {

// Sheet XML writes control characters as _xHHHH_.
inline QString unescapeOoxml(const QString& text)
{
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    for (const QRegularExpressionMatch& m : escape.globalMatch(text)) {
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += QChar(m.captured(1).toUShort(nullptr, 16));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

inline QByteArray unzipMember(const QString& archive, const QString& member)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0)
        return {};
    return unzip.readAllStandardOutput();
}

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
    QXmlStreamReader sst(unzipMember(path, QStringLiteral("xl/sharedStrings.xml")));
    while (!sst.atEnd()) {
        if (sst.readNext() == QXmlStreamReader::StartElement && sst.name() == u"si") {
            QString text;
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
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A row as the CSV export writes it: an apostrophe before a cell that could start a formula.
inline QStringList guarded(QStringList row)
{
    for (QString& cell : row) {
        if (NeedsFormulaGuard(cell))
            cell.prepend(u'\'');
    }
    return row;
}

} // namespace corvane::testing
