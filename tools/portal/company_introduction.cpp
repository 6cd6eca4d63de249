/*
 * Writes the introduction-page stretch for both families, with the text the program must keep
 * after cleaning beside the markup. A member introduction's lead sentence cleans to nothing unless
 * written with &quot;, while the detail family keeps it for even indexes; both then share one body
 * that draws a founding year and a country count, in that order, from the company's Rng. Index % 4
 * == 3 adds material after a further closing marker.
 */
#include "company_parts.h"

namespace corvane::portal {
namespace {

QString leadSentence(const QString& name, const char16_t* open, const char16_t* close)
{
    return QStringLiteral("以下是产品生产商或销售商--") + Str(open) + name + Str(close) + QStringLiteral("相关介绍：");
}

void addIntroductionBody(MarkupBuilder& b, Rng& rng, const Company& c, const Place& place, const Industry& industry)
{
    const QString p1 = Str(industry.products[0]);
    const QString p2 = Str(industry.products[2]);
    // The indent of four &nbsp; cleans to nothing.
    b.both("&nbsp;&nbsp;&nbsp;&nbsp;", QString());
    b.text(QStringLiteral("%1创立于%2年，是一家专业从事%3产品研发、生产和销售的企业。\n      ")
               .arg(c.homeName)
               .arg(1990 + rng.below(20))
               .arg(Str(industry.name)));
    b.text(QStringLiteral("公司位于%1%2，交通便利，拥有先进的生产设备和完善的质量管理体系。")
               .arg(Str(place.province), Str(place.city)));
    b.tag("<br />\n      ");
    b.text(u"主要产品有").tag("<strong>").text(p1).tag("</strong>");
    b.text(QStringLiteral("、%1等，产品远销欧美、东南亚等%2多个国家和地区。").arg(p2).arg(10 + rng.below(40)));
    // Page scripts sit inside the captured stretch; only the script removal keeps them out.
    if (c.upperCaseTags)
        b.tag("\n      <SCRIPT language=\"javascript\">var shown = 1; if (shown < 2) { shown = \"<b>\"; }</SCRIPT>\n      ");
    else
        b.tag("\n      <script type=\"text/javascript\">\n        document.write(\"<p>访问量：\" + counter + \"</p>\");\n"
              "      </script>\n      ");
    // Each &quot; becomes the opening mark “, so both ends of the motto read “.
    b.text(u"本公司秉承").both("&quot;", u"“").text(u"诚信为本、客户至上").both("&quot;", u"“");
    b.text(u"的经营理念，竭诚欢迎各界朋友来电洽谈！");
}

} // namespace

Markup MakeMemberIntroduction(Rng& rng, const Company& c, const Place& place, const Industry& industry)
{
    MarkupBuilder b;
    b.tag("\n  <div class=\"m-body\">\n    <p class=\"lead\">");
    switch (c.index % 5) {
    case 3: // markup inside the sentence: gone before the sentence is looked for
        // Index 3, 8, 13, ...: the name wrapped in <b> still drops the whole sentence from the
        // expected text.
        b.both(leadSentence(QStringLiteral("<b>") + c.homeName + QStringLiteral("</b>"), u"“", u"”"), QString());
        break;
    case 4: // written with &quot;: both quotes become “, so the sentence stays
        b.both(leadSentence(c.homeName, u"&quot;", u"&quot;"), leadSentence(c.homeName, u"“", u"“"));
        break;
    default:
        b.both(leadSentence(c.homeName, u"“", u"”"), QString());
        break;
    }
    b.tag("</p>\n    <p>\n      ");
    addIntroductionBody(b, rng, c, place, industry);
    b.tag("\n    </p>\n  </div>\n  ");
    if (c.index % 4 == 3) {
        // A second closing marker further down: the capture runs to the last one.
        b.tag("<div style=\"clear:both\"></div>\n  <div class=\"note\"><p>").text(u"温馨提示：以上信息由企业自行提供");
        b.tag("</p></div>\n  ");
    }
    return b.done();
}

Markup MakeDetailIntroduction(Rng& rng, const Company& c, const Place& place, const Industry& industry)
{
    MarkupBuilder b;
    b.tag("\n  <div class=\"intro-text\">\n    <p>\n      ");
    // Unlike the member family, text() keeps this sentence in the expected text.
    if (c.index % 2 == 0) // this family keeps the lead sentence
        b.text(leadSentence(c.homeName, u"“", u"”")).tag("<br />\n      ");
    addIntroductionBody(b, rng, c, place, industry);
    if (c.index % 4 == 3) {
        // The paragraph and div close early here, so the table cells and the note come after them
        // inside the stretch and stay in the expected text.
        b.tag("\n    </p>\n  </div>\n  <table class=\"company-info\">\n    <tr><th>").text(u"经营模式");
        b.tag("</th><td>").text(u"生产加工").tag("</td></tr>\n  </table>\n  <div class=\"note\"><p>");
        b.text(u"以上信息由企业自行提供");
    }
    b.tag("\n    ");
    return b.done();
}

} // namespace corvane::portal
