#pragma once

#include "portal/company_record.h"
#include "portal/page_rules.h"
#include "portal/pattern_match.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

namespace corvane {

// The companies listed on one compacted result page, in link order, as rules cut them out;
// never empty (a page without links gives the placeholder entry whose link is "0"). A page one of
// whose patterns gives up (the engine's limit), or whose reading keepRunning stops, gives the
// placeholder of an empty page; end, when given, says which.
QList<ListEntry> ReadResultList(const QString& pageText, const PageRules& rules = *BuiltInPageRules(),
                                const std::atomic<bool>* keepRunning = nullptr, MatchEnd* end = nullptr);

// The entry a page without company links gives: it stands for the page, not for a company.
bool IsPlaceholder(const ListEntry& entry);
// Whether a read list is that of a page without company links.
bool ListsNoCompany(const QList<ListEntry>& entries);

// Detail when the link holds "/detail/" (case-sensitive), MemberSite otherwise.
PageStyle PageStyleOf(const QString& link);

// The patterns the reader cuts a result page with, so fuzzing and tests can reach them.
QStringList ResultListPatterns(const PageRules& rules = *BuiltInPageRules());

} // namespace corvane
