// The result-list reader on any page: it always gives at least one entry, and every captured
// item is a piece of the page within its pattern's bounds.

#include "fuzz_check.h"
#include "portal/result_list.h"
#include "portal/text_ops.h"

using namespace corvane;

namespace {

// Bounds are in code points; a code point takes one or two UTF-16 units.
bool fromPage(const QString& page, const QString& item, qsizetype minPoints, qsizetype maxPoints)
{
    return item.size() >= minPoints && item.size() <= 2 * maxPoints && page.contains(item);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Pages reach the reader decoded and compacted.
    const QString page = StrReplace(fuzz::Utf8Text(data, size));
    const QList<ListEntry> entries = ReadResultList(page);

    FUZZ_CHECK(!entries.isEmpty());
    if (!page.contains(QStringLiteral("mundline"), Qt::CaseInsensitive)) {
        FUZZ_CHECK(entries.size() == 1);
        FUZZ_CHECK(entries.front().link == u"0");
    }
    for (qsizetype k = 0; k < entries.size(); ++k) {
        const ListEntry& e = entries.at(k);
        const bool placeholder = entries.size() == 1 && e.link == u"0";
        FUZZ_CHECK(placeholder || fromPage(page, e.link, 4, 80));
        // A list shorter than the links leaves the later entries empty; one that matched
        // nothing reads as "0".
        FUZZ_CHECK(e.name.isEmpty() || (k == 0 && e.name == u"0") || fromPage(page, e.name, 2, 100));
        FUZZ_CHECK(e.province.isEmpty() || (k == 0 && e.province == u"0") || fromPage(page, e.province, 2, 25));
        FUZZ_CHECK(e.mainBusiness.isEmpty() || (k == 0 && e.mainBusiness == u"0")
                   || fromPage(page, e.mainBusiness, 80, 2000));
        const bool detail = e.link.contains(QStringLiteral("/detail/"));
        FUZZ_CHECK((PageStyleOf(e.link) == PageStyle::Detail) == detail);
    }
    return 0;
}
