#include "portal/result_list.h"

#include "portal/text_ops.h"

namespace corvane {
namespace {

// Written for compacted page text: no blanks, not even inside tags. The bounds belong to the
// format; the groups are greedy within them.
const QString kLinkPattern = QStringLiteral(R"re(class="mundline"><ahref="(.{4,80})"onmousedown)re");
const QString kNamePattern =
    QStringLiteral(R"re(target="_blank"class="l">(.{2,100})</a></span><spanclass=)re");
const QString kProvincePattern =
    QStringLiteral(R"re(feedback_addressgray"><spantitle="(.{2,25})">\[)re");
const QString kMainBusinessPattern =
    QStringLiteral(R"re(主营：</em>(.{80,2000})</div></div><divclass="hackbox">)re");

QString itemOrEmpty(const QStringList& list, qsizetype index)
{
    return index < list.size() ? list.at(index) : QString();
}

} // namespace

QList<ListEntry> ReadResultList(const QString& pageText)
{
    const QStringList links = getstr(pageText, kLinkPattern);
    const QStringList names = getstr(pageText, kNamePattern);
    const QStringList provinces = getstr(pageText, kProvincePattern);
    const QStringList businesses = getstr(pageText, kMainBusinessPattern);

    // Paired by position only: the page gives nothing else to tie an item to its company.
    QList<ListEntry> entries;
    entries.reserve(links.size());
    for (qsizetype k = 0; k < links.size(); ++k) {
        entries.append(ListEntry{links.at(k), itemOrEmpty(names, k), itemOrEmpty(provinces, k),
                                 itemOrEmpty(businesses, k)});
    }
    return entries;
}

bool IsPlaceholder(const ListEntry& entry)
{
    return entry.link == u"0";
}

PageStyle PageStyleOf(const QString& link)
{
    return link.contains(QStringView(kDetailSegment), Qt::CaseSensitive) ? PageStyle::Detail
                                                            : PageStyle::MemberSite;
}

QStringList ResultListPatterns()
{
    return {kLinkPattern, kNamePattern, kProvincePattern, kMainBusinessPattern};
}

} // namespace corvane
