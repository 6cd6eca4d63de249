/*
 * Fills a generated company's contact-page fields for both page families, each as a Markup pair:
 * the markup the page writes and the text the program must end up with. The `missing` value, which
 * the generator passes as index % 7, leaves fields absent: 1 the fax, 2 the mobile, 3 address and
 * postcode, 4 the contact person, 5 the telephone, 6 fax and mobile together, 0 none. Every number
 * comes from the company's Rng in a fixed order, so a left-out field also skips its draws and
 * shifts the values drawn after it. Which markup variant a field gets is chosen from c.index.
 */
#include "company_parts.h"

namespace corvane::portal {
namespace {

// A local number that never ends in "86", so an extension after it cannot form "86-".
QString localNumber(Rng& rng)
{
    // Eight digits: a leading one from 5 + below(4), six from the stream, and a trailing one from
    // below(5); a trailing digit under 5 cannot be 6, so "86" never closes the number.
    return QString::number(5 + rng.below(4)) + rng.digits(6) + QString::number(rng.below(5));
}

// Variant 0 joins district and street with a space, 1 with &nbsp;, and 2 with a space and then
// appends a parenthesis holding &quot; entities; the street and a house number from 1 to 300 are
// drawn in that order.
QString addressHtml(Rng& rng, const Place& place, int variant)
{
    QString a = QStringLiteral("中国 %1 %2市 %3").arg(Str(place.province), Str(place.city), Str(place.district));
    a += variant == 1 ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
    a += Str(rng.pick(kStreets)) + QStringLiteral(" %1 号").arg(1 + rng.below(300));
    if (variant == 2)
        a += QStringLiteral("（&quot;高新&quot;科技园）");
    return a;
}

// The cleaned form of an address for the family that cleans its contact fields.
QString cleanedAddress(const QString& html)
{
    // Compact goes first, so the space after the district and those around the house number vanish
    // too; both &quot; then become the same opening quote “.
    QString s = Compact(html);
    s.replace(QStringLiteral("&quot;"), QStringLiteral("“"));
    s.remove(QStringLiteral("&nbsp;"));
    return s;
}

} // namespace

void FillMemberContact(Company& c, Rng& rng, const Place& place, const Person& person, int missing)
{
    const QString area = Str(place.area);
    const QString site = QStringLiteral("http://%1%2").arg(c.id, QLatin1String(kMemberHostSuffix));
    if (missing != 4) {
        MarkupBuilder b;
        b.tag(QStringLiteral("\n    <dl class=\"contact-person\">\n      <dt>\n        <a href=\"%1/athena/contact/%2.html\" "
                             "target=\"_blank\">")
                  .arg(site, c.id));
        b.text(person.name).tag("</a>\n        ").text(person.gender);
        if (c.index % 2 == 0)
            b.both("&nbsp;", QString());
        b.text(QStringLiteral(" （%1）").arg(person.position));
        b.tag(QStringLiteral("\n      </dt>\n      <dd>\n        <a href=\"%1/athena/memberinfo/%2.html\" target=\"_blank\">")
                  .arg(site, c.id));
        b.both(u"查看更多资料", QString()).tag("</a>\n      </dd>\n    </dl>\n    ");
        c.contactPerson = b.done();
    }
    // Telephone and fax come as 0086-area-number: the two leading characters go, and only the
    // telephone also loses "86-".
    if (missing != 5) {
        QString number = area + u'-' + localNumber(rng);
        // Every fifth company (index 0, 5, 10, ...) gets an extension from 8000 up.
        if (c.index % 5 == 0)
            number += u'-' + QString::number(8000 + rng.below(100));
        c.telephone = MarkupBuilder().both("0086-" + number, number).done();
    }
    if (missing != 1 && missing != 6) {
        const QString number = area + u'-' + localNumber(rng);
        c.fax = MarkupBuilder().both("0086-" + number, "86-" + number).done();
    }
    if (missing != 2 && missing != 6)
        c.mobile = MarkupBuilder().text(QStringLiteral("13") + rng.digits(9)).done();
    if (missing != 3) {
        // This family keeps the address as written, entities included.
        c.address = MarkupBuilder().text(addressHtml(rng, place, c.index % 3)).done();
        c.postcode = MarkupBuilder().text(Str(place.postcode)).done();
    }
}

void FillDetailContact(Company& c, Rng& rng, const Place& place, const Person& person, int missing)
{
    const QString area = u'0' + Str(place.area);
    if (missing != 4) {
        MarkupBuilder b;
        b.tag("\n    <p class=\"name\">\n      <span class=\"person\">").text(person.name + person.gender);
        b.tag("</span>\n      <span class=\"position\">").text(QStringLiteral("（%1）").arg(person.position));
        b.tag("</span>\n    </p>\n    ");
        c.contactPerson = b.done();
    }
    if (missing != 5) {
        const QString number = area + u'-' + localNumber(rng);
        MarkupBuilder b;
        // Index % 4 == 0 strips the "86-" prefix, 1 writes no prefix at all, and 2 and 3 strip it
        // inside <b> tags.
        switch (c.index % 4) {
        case 0:
            b.both("86-" + number, number);
            break;
        case 1:
            b.text(number);
            break;
        default:
            b.tag("<b>").both("86-" + number, number).tag("</b>");
            break;
        }
        c.telephone = b.done();
    }
    if (missing != 1 && missing != 6)
        c.fax = MarkupBuilder().text("86-" + area + u'-' + localNumber(rng)).done();
    if (missing != 2 && missing != 6) {
        MarkupBuilder b;
        b.text(QStringLiteral("13") + rng.digits(9));
        if (c.index % 2 == 0)
            b.both("&nbsp;", QString());
        c.mobile = b.done();
    }
    if (missing != 3) {
        const QString html = addressHtml(rng, place, c.index % 3);
        c.address = MarkupBuilder().both(html, cleanedAddress(html)).done();
        c.postcode = MarkupBuilder().text(Str(place.postcode)).done();
    }
}

} // namespace corvane::portal
