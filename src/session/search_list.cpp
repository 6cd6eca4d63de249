/*
 * Turns the bytes of a search list into searches plus one error message per faulty line, checking
 * every line rather than stopping at the first. ReadSearchList decodes as UTF-8, falls back to
 * GBK, drops a byte-order mark, then splits the text into lines and checks each one.
 * ReadSearchFile reads the file with ReadRegularFile and passes the bytes on, or returns one error
 * naming the read problem. CrossSearches pairs keywords with regions.
 */
#include "session/search_list.h"

#include "portal/gbk.h"
#include "portal/search_urls.h"
#include "session/session_texts.h"
#include "startup/file_access.h"

#include <QStringDecoder>

#include <algorithm>

namespace corvane {

SearchList ReadSearchList(const QByteArray& bytes, const QString& name)
{
    SearchList list;
    // Stateless: the whole buffer is decoded in one call, so hasError() covers every byte of it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        // Notepad on a Chinese Windows saves "ANSI", which is GBK there.
        GbkDecoder gbk;
        text = gbk.decode(bytes) + gbk.finish();
        // Bytes GBK has no character for, or its user-defined areas (private use): no search.
        const bool unreadable = std::any_of(text.begin(), text.end(), [](QChar c) {
            // The range 0xE000 to 0xF8FF is the Basic Multilingual Plane's private use area.
            return c == QChar::ReplacementCharacter || (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF);
        });
        if (unreadable) {
            list.errors.append(texts::kCliSearchesNotUtf8.arg(name));
            return list;
        }
    }
    // The mark is dropped after decoding, so it goes whichever decoder was used.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Splitting on LF and chopping one trailing CR takes both line ends; the empty piece after a
    // final newline is skipped as blank.
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        // The count runs from 1 and includes skipped lines, so it matches the line an editor
        // shows.
        const int number = int(i + 1);
        // A NUL or a stray carriage return would go into the address unseen.
        const bool control =
            std::any_of(line.begin(), line.end(), [](QChar c) { return c != u'\t' && c.unicode() < 0x20; });
        // Each line gets at most one error, checked in this order. A good line keeps its keyword
        // and region untrimmed, and a missing or blank region becomes kAllRegions.
        if (control)
            list.errors.append(texts::kCliSearchesControl.arg(name).arg(number));
        else if (fields.size() > 2)
            list.errors.append(texts::kCliSearchesTooManyFields.arg(name).arg(number));
        else if (fields[0].trimmed().isEmpty())
            list.errors.append(texts::kCliSearchesNoKeyword.arg(name).arg(number));
        else
            list.searches.append({fields[0], fields.size() == 2 && !fields[1].trimmed().isEmpty()
                                                 ? fields[1]
                                                 : QString::fromUtf16(kAllRegions)});
    }
    // After this, an empty errors list always comes with at least one search.
    if (list.errors.isEmpty() && list.searches.isEmpty())
        list.errors.append(texts::kCliSearchesEmpty.arg(name));
    return list;
}

SearchList ReadSearchFile(const QString& path)
{
    const FileContents file = ReadRegularFile(path);
    if (!file.ok()) {
        SearchList list;
        list.errors.append(texts::kCliSearchesUnreadable.arg(path, FileProblemText(file.problem)));
        return list;
    }
    return ReadSearchList(file.bytes, path);
}

// Example: keywords {a, b} with regions {x, y} give (a,x), (a,y), (b,x), (b,y); an empty list on
// either side gives none.
QList<JobSearch> CrossSearches(const QStringList& keywords, const QStringList& regions)
{
    QList<JobSearch> searches;
    for (const QString& keyword : keywords) {
        for (const QString& region : regions)
            searches.append({keyword, region});
    }
    return searches;
}

} // namespace corvane
