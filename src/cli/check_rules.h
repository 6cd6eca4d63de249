#pragma once

#include <QString>

namespace corvane {

class StatusLines;
struct PageRules;

// --check-rules: reads the pages saved in folder (*.html, GBK) with rules and writes, for each
// page and each field, whether the rules found it, then a line per kind of page. The kind comes
// from the file name's prefix (count-, result-, member-contact-, detail-contact-, member-intro-,
// detail-intro-). Exit status: 0 when every page can be read, 3 when one cannot, 2 when the
// folder cannot be read.
int CheckRules(const QString& folder, const PageRules& rules, StatusLines& status);

} // namespace corvane
