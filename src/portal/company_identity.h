#pragma once

#include "portal/company_record.h"

#include <QString>

namespace corvane {

// What makes two listed entries the same company, whichever search listed them: the address of
// its contact page, with the scheme and host lowercased and a default port dropped (the path
// keeps its case: servers tell paths apart by it). Empty for a placeholder (the link "0"),
// which stands for no company and is never the same as another, and for an entry without a link.
QString CompanyIdentity(const ListEntry& entry);

} // namespace corvane
