#pragma once

#include <QString>

namespace corvane::portal {

// What a served page is, for sizing it like the real portal's.
enum class PageKind { Other, ResultList, Company };

// Byte sizes (GBK) of pages padded to real size: every result page 130 KiB (a full page of 30
// companies is about 128 KiB unpadded), each company page its own size from 3 to 8 KiB, fixed
// by its path.
inline constexpr int kRealResultPageBytes = 130 * 1024;
inline constexpr int kRealCompanyPageMinBytes = 3 * 1024;
inline constexpr int kRealCompanyPageMaxBytes = 8 * 1024;

// The page padded with the markup real pages carry around their content: style and script
// blocks in the head, navigation, ads and a search form before the content, footer, hidden
// inputs and tracking scripts after it. The padding holds none of the markers the program
// reads pages by, and sits before the first and after the last, so no capture changes. The
// same page and URL always give the same bytes; a page already as large is left as it is.
// resultPageBytes sets another size for result pages.
QString PadToRealSize(const QString& html, PageKind kind, const QString& url, int resultPageBytes = kRealResultPageBytes);

} // namespace corvane::portal
