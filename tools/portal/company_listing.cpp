/*
 * Builds the two list-entry parts of a company: its name, in one of six markup shapes picked by
 * index % 6, and its main business, five products of its industry with optional links and a
 * closing phrase. Both draw from the company's Rng.
 */
#include "company_parts.h"

namespace corvane::portal {

Markup MakeName(int index, Rng& rng, const Place& place, const Industry& industry, bool upper)
{
    const QString city = Str(place.city);
    // The three words drawn here, brand2 included, are drawn before the switch, so every shape
    // leaves the stream at the same point.
    const QString brand = Str(rng.pick(kBrands));
    const QString brand2 = Str(rng.pick(kBrands));
    const QString trade = Str(industry.name);
    const QString suffix = Str(rng.pick(kSuffixes));
    MarkupBuilder b;
    switch (index % 6) {
    case 0:
        b.text(city + u' ').text(brand + trade + suffix);
        break;
    case 1:
        b.text(city + brand).tag(upper ? "<EM>" : "<em>").text(trade).tag(upper ? "</EM>" : "</em>").text(suffix);
        break;
    case 2:
        b.text(city).both("&ldquo;", u"“").text(brand).both("&rdquo;", u"”").text(trade + suffix);
        break;
    case 3:
        b.both("&ldquo;", u"“").tag(upper ? "<FONT color=red>" : "<font color=\"red\">").text(city + brand);
        b.tag(upper ? "</FONT>" : "</font>").both("&rdquo;", u"”").text(trade + suffix);
        break;
    case 4:
        // Both &quot; clean to the opening mark “.
        b.text(city).both("&quot;", u"“").text(brand).both("&quot;", u"“").text(trade + suffix);
        break;
    default:
        // &amp; is not decoded by the cleaning; &nbsp; is removed.
        b.text(city + brand).both("&amp;", "&amp;").text(brand2).tag("<b>").text(trade).tag("</b>");
        b.both("&nbsp;", QString()).text(suffix);
        break;
    }
    return b.done();
}

Markup MakeMainBusiness(Rng& rng, const Industry& industry, const QString& brand)
{
    MarkupBuilder b;
    const int start = rng.below(5);
    // Starting at a random product and wrapping at 5, each product appears once.
    for (int j = 0; j < 5; ++j) {
        const QString product = Str(industry.products[(start + j) % 5]);
        if (j > 0)
            b.text(QStringLiteral("、\n          "));
        // The link's rng.next() is drawn only for linked products.
        if (rng.below(2) == 0) {
            b.tag(QStringLiteral("<a href=\"http://search.china.alibaba.com/company/k-%1.html\" target=\"_blank\">")
                      .arg(Base36(rng.next(), 8)));
            b.text(product).tag("</a>");
        } else {
            b.text(product);
        }
    }
    switch (rng.below(3)) {
    case 0:
        b.text(u"，").both("&quot;", u"“").text(brand).both("&quot;", u"“").text(u"牌");
        break;
    case 1:
        b.text(u"，批发").both("&nbsp;", QString()).text(u"零售");
        break;
    default:
        break;
    }
    // The list pattern wants at least 80 characters; a short list would run into the next company.
    int k = rng.below(6);
    // Measured on compacted markup, link tags included; extras cycle from a random start.
    while (Compact(b.done().html).size() < 90)
        b.text(QStringLiteral("、") + Str(kExtras[k++ % 6]));
    return b.done();
}

} // namespace corvane::portal
