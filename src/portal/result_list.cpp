#include "portal/result_list.h"

#include "portal/pattern_match.h"

namespace corvane {
namespace {

QString itemOrEmpty(const QStringList& list, qsizetype index)
{
    return index < list.size() ? list.at(index) : QString();
}

} // namespace

QList<ListEntry> ReadResultList(const QString& pageText, const PageRules& rules, const std::atomic<bool>* keepRunning,
                               MatchEnd* end)
{
    // Each list as getstr gives it; the first pattern that cannot finish ends the reading.
    MatchEnd ended = MatchEnd::Finished;
    const auto list = [&](const QString& pattern) {
        if (ended != MatchEnd::Finished)
            return QStringList{};
        Captures captures = CaptureAll(pageText, pattern, keepRunning);
        ended = captures.end;
        return captures.values.isEmpty() ? QStringList{QStringLiteral("0")} : std::move(captures.values);
    };
    const QStringList links = list(rules.linkPattern);
    const QStringList names = list(rules.namePattern);
    const QStringList provinces = list(rules.provincePattern);
    const QStringList businesses = list(rules.mainBusinessPattern);
    if (end)
        *end = ended;
    // Lists cut short would pair companies with others' names: the page reads as empty instead.
    if (ended != MatchEnd::Finished)
        return ReadResultList(QString(), rules);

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
