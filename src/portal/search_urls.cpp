/*
 * Builds the portal's search addresses from the raw keyword and region box texts. Each text is
 * trimmed of U+0020 only, percent-encoded as GBK and placed into one of two forms: a short one for
 * all regions, or a filtered one that names the region twice. SearchFitsInUrl bounds every address
 * of a search before it starts, cheaply when far below kLongestUrl and otherwise by building the
 * longest page form.
 */
#include "portal/search_urls.h"

#include "portal/gbk.h"

#include <climits>

namespace corvane {
namespace {

bool isAllRegions(const QString& region)
{
    return region == QStringView(kAllRegions);
}

// The region is trimmed and encoded once and written twice, once after "_showProvince-" and once
// after the "_province-" that ends kFilter.
QString oneRegionTail(const QString& region)
{
    const QString r = EncodeUrlComponent(TrimSpaces(region));
    return r + QStringLiteral("_showProvince-") + r + QStringLiteral("_townId-0_n-y.html");
}

// The probe and the result pages share this filter text; with 30 companies a page it ends
// "_pageSize-30_province-".
const QString kFilter = QStringLiteral("_isCreditFlag-false_onlineStatus-all_pageSize-") + QString::number(kCompaniesPerPage)
                        + QStringLiteral("_province-");

} // namespace

QString TrimSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only U+0020 counts, so " a\tb " gives "a\tb", and an all-space text gives an empty one
    // because begin reaches end.
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

QString SearchBase()
{
    return QStringLiteral("http://") + QLatin1String(kSearchHost) + QStringLiteral("/company/k-");
}

QString EncodeUrlComponent(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    // Three characters per unit covers one %XX; a unit that GBK writes as two bytes takes six.
    out.reserve(text.size() * 3);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'*'
            || u == u'-' || u == u'.' || u == u'@' || u == u'_') {
            out.append(c);
        } else if (u == u' ') {
            out.append(u'+');
        } else {
            // Each UTF-16 unit is encoded alone, so the two halves of a surrogate pair go over
            // separately; each byte becomes "%" and two uppercase hex digits, such as 0xB9 as
            // "%B9".
            const QByteArray bytes = EncodeGbkUnit(c);
            for (char b : bytes) {
                const auto v = static_cast<unsigned char>(b);
                out.append(u'%');
                out.append(QLatin1Char(hex[v >> 4]));
                out.append(QLatin1Char(hex[v & 0x0F]));
            }
        }
    }
    return out;
}

QString BuildProbeUrl(const QString& keyword, const QString& region)
{
    const QString k = SearchBase() + EncodeUrlComponent(TrimSpaces(keyword));
    if (isAllRegions(region))
        return k + QStringLiteral("_n-y.html");
    return k + QStringLiteral("_filt-y") + kFilter + oneRegionTail(region);
}

QString BuildResultPageUrl(const QString& keyword, const QString& region, int page)
{
    const QString k = SearchBase() + EncodeUrlComponent(TrimSpaces(keyword));
    // Page 1, and any number below it, has no page part; page 3 gives "_p-3".
    const QString p = page <= 1 ? QString() : QStringLiteral("_p-") + QString::number(page);
    if (isAllRegions(region))
        return k + p + QStringLiteral("_n-y.html");
    // Page 1 of one region has its own form with "_c-0" and no page part, while the probe uses
    // "_filt-y" rather than "_filt-true".
    if (page <= 1)
        return k + QStringLiteral("_c-0_filt-true") + kFilter + oneRegionTail(region);
    return k + p + QStringLiteral("_filt-true") + kFilter + oneRegionTail(region);
}

bool SearchFitsInUrl(const QString& keyword, const QString& region)
{
    // A character takes 1 to 6 bytes of an address (%XX%XX), and the region goes in twice.
    // Encoding a long text costs seconds, so only a search near the limit is built to be sure.
    const qsizetype units = keyword.size() + 2 * region.size();
    // Even at one byte a unit, more units than kLongestUrl cannot fit.
    if (units > kLongestUrl)
        return false;
    constexpr qsizetype kLongestFixedPart = 1000;
    // With a keyword of 1000 units and a region of 4, units is 1008 and 6 × 1008 + 1000 = 7048, so
    // the search passes without any encoding.
    if (6 * units + kLongestFixedPart <= kLongestUrl)
        return true;
    // The result pages' forms are the longest, the more so the larger the page number.
    return BuildResultPageUrl(keyword, region, INT_MAX).size() <= kLongestUrl;
}

} // namespace corvane
