/*
 * Builds proposed export file names from keyword, region and a time stamp, with the characters
 * that file systems refuse replaced.
 */
#include "export/export_name.h"

#include "export/export_texts.h"

namespace corvane {

QString SanitizeFileName(const QString& name)
{
    QString out = name;
    for (QChar& c : out) {
        // Controls below 0x20, DEL and the nine reserved characters each become one underscore, so
        // the length is kept: a/b:c becomes a_b_c.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"\\/:*?\"<>|").contains(c))
            c = u'_';
    }
    return out;
}

QString ProposedExportName(const QString& keyword, const QString& region, const QDateTime& when,
                           ExportFormat format)
{
    // The keyword box has no length limit; file names do (255 bytes on most systems).
    constexpr int kPartLimit = 40;
    // Each part is trimmed and then cut to 40 characters before the time stamp is added, so the
    // stamp is never cut off.
    const QString name = keyword.trimmed().left(kPartLimit) + u'_' + region.trimmed().left(kPartLimit) + u'_'
                         + when.toString(QStringLiteral("yyyyMMdd-HHmm"));
    return SanitizeFileName(name) + (format == ExportFormat::Xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv"));
}

QString ProposedJobExportName(const QStringList& keywords, const QStringList& regions, const QDateTime& when,
                              ExportFormat format)
{
    const auto once = [](const QStringList& texts) {
        QStringList out;
        for (const QString& text : texts) {
            // Duplicates are compared after trimming, so " 阀门" and "阀门" count once, in the place
            // where it first appears.
            if (!out.contains(text.trimmed()))
                out.append(text.trimmed());
        }
        return out.join(texts::kNameListSeparator);
    };
    return ProposedExportName(once(keywords), once(regions), when, format);
}

} // namespace corvane
