#include "portal/result_list.h"

#include "portal/text_ops.h"

namespace corvane {
namespace {

QString itemOrEmpty(const QStringList& list, qsizetype index)
{
    return index < list.size() ? list.at(index) : QString();
}

} // namespace

QList<ListEntry> ReadResultList(const QString& pageText, const PageRules& rules)
{
    const QStringList links = getstr(pageText, rules.linkPattern);
    const QStringList names = getstr(pageText, rules.namePattern);
    const QStringList provinces = getstr(pageText, rules.provincePattern);
    const QStringList businesses = getstr(pageText, rules.mainBusinessPattern);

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

bool ListsNoCompany(const QList<ListEntry>& entries)
{
    return entries.size() == 1 && IsPlaceholder(entries.constFirst());
}

PageStyle PageStyleOf(const QString& link)
{
    return link.contains(QStringView(kDetailSegment), Qt::CaseSensitive) ? PageStyle::Detail
                                                            : PageStyle::MemberSite;
}

QStringList ResultListPatterns(const PageRules& rules)
{
    return {rules.linkPattern, rules.namePattern, rules.provincePattern, rules.mainBusinessPattern};
}

} // namespace corvane
