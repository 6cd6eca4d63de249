#pragma once

#include <QString>

#include <atomic>

namespace corvane {

class StatusLines;
struct PageRules;

// --check-rules: reads the pages saved in folder (*.html, GBK) with rules and writes, for each
// page and each field, whether the rules found it, then a line per kind of page. The kind comes
// from the file name's prefix (count-, result-, member-contact-, detail-contact-, member-intro-,
// detail-intro-). A field whose pattern gives up on a page (the engine's limit) says so, and
// the page cannot be read. Exit status: 0 when every page can be read, 3 when one cannot, 2 when
// the folder cannot be read, 130 when keepRunning is cleared (nothing is written then).
int CheckRules(const QString& folder, const PageRules& rules, StatusLines& status, const std::atomic<bool>& keepRunning);

} // namespace corvane
