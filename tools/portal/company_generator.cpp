#include "company_generator.h"

#include "portal/char_refs.h"

#include "portal/search_urls.h"

#include <QRegularExpression>

#include <iterator>

namespace corvane::portal {
namespace {

quint64 fnv1a(const QString& text)
{
    quint64 h = 1469598103934665603ULL;
    for (char c : text.toUtf8()) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return h;
}

// SplitMix64: small, fast and the same everywhere, so every run serves the same companies.
class Rng
{
public:
    explicit Rng(quint64 seed)
        : m_state(seed)
    {
    }
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<quint64>(n)); }
    template <typename T, size_t N>
    const T& pick(const T (&items)[N])
    {
        return items[below(static_cast<int>(N))];
    }
    QString digits(int count)
    {
        QString s;
        for (int i = 0; i < count; ++i)
            s += QChar(u'0' + below(10));
        return s;
    }

private:
    quint64 m_state;
};

struct Place
{
    const char16_t* province;
    const char16_t* city;
    const char16_t* area; // without the trunk 0
    const char16_t* postcode;
    const char16_t* district;
};

const Place kPlaces[] = {
    {u"浙江", u"杭州", u"571", u"310012", u"西湖区"}, {u"浙江", u"宁波", u"574", u"315010", u"海曙区"},
    {u"浙江", u"温州", u"577", u"325000", u"鹿城区"}, {u"浙江", u"金华", u"579", u"322000", u"义乌市"},
    {u"广东", u"深圳", u"755", u"518000", u"宝安区"}, {u"广东", u"广州", u"20", u"510000", u"白云区"},
    {u"广东", u"东莞", u"769", u"523000", u"长安镇"}, {u"江苏", u"苏州", u"512", u"215000", u"吴中区"},
    {u"江苏", u"无锡", u"510", u"214000", u"滨湖区"}, {u"山东", u"青岛", u"532", u"266000", u"城阳区"},
    {u"福建", u"厦门", u"592", u"361000", u"湖里区"}, {u"福建", u"泉州", u"595", u"362000", u"晋江市"},
    {u"上海", u"上海", u"21", u"200000", u"松江区"},  {u"北京", u"北京", u"10", u"100000", u"朝阳区"},
    {u"河北", u"石家庄", u"311", u"050000", u"桥西区"}, {u"湖北", u"武汉", u"27", u"430000", u"江汉区"},
};

struct Industry
{
    const char16_t* name;
    const char16_t* products[5];
};

const Industry kIndustries[] = {
    {u"阀门", {u"闸阀", u"截止阀", u"球阀", u"蝶阀", u"止回阀"}},
    {u"电子", {u"电子元件", u"连接器", u"电源适配器", u"LED灯珠", u"继电器"}},
    {u"五金", {u"五金工具", u"紧固件", u"不锈钢门锁", u"合页", u"拉手"}},
    {u"纺织", {u"针织面料", u"涤纶布", u"家纺", u"床上用品", u"窗帘布"}},
    {u"塑胶", {u"塑料制品", u"注塑件", u"塑胶袋", u"包装材料", u"PVC管"}},
    {u"机械", {u"包装机械", u"数控机床", u"液压泵", u"减速机", u"输送机"}},
    {u"服饰", {u"女装", u"针织衫", u"T恤", u"羽绒服", u"童装"}},
    {u"照明", {u"LED灯具", u"节能灯", u"路灯", u"吸顶灯", u"射灯"}},
    {u"化工", {u"涂料", u"胶粘剂", u"助剂", u"树脂", u"油墨"}},
    {u"包装", {u"纸箱", u"彩盒", u"手提袋", u"标签", u"胶带"}},
};

const char16_t* const kBrands[] = {u"恒通", u"华兴", u"瑞丰", u"恒达", u"金鹏", u"宏远", u"鑫源", u"永盛",
                                   u"天成", u"明辉", u"博雅", u"嘉禾", u"凯达", u"新颖", u"佳美", u"荣昌"};
const char16_t* const kSuffixes[] = {u"有限公司", u"有限责任公司", u"实业有限公司", u"厂", u"制品厂", u"贸易商行"};
const char16_t* const kSurnames[] = {u"王", u"李", u"张", u"刘", u"陈", u"杨", u"赵", u"黄", u"周", u"吴", u"徐", u"孙"};
const char16_t* const kGivenNames[] = {u"建国", u"明", u"丽华", u"伟", u"芳", u"强", u"静", u"海涛", u"晓燕", u"志强"};
const char16_t* const kPositions[] = {u"销售经理", u"总经理", u"业务部 经理", u"采购部 经理", u"外贸业务员", u"厂长"};
const char16_t* const kStreets[] = {u"文三路", u"人民路", u"解放路", u"中山西路", u"建设大道", u"长江路", u"工业大道", u"科技路"};
const char16_t* const kExtras[] = {u"加工定制", u"来样订做", u"OEM贴牌", u"外贸出口", u"厂家直销", u"现货批发"};

QString str(const char16_t* s)
{
    return QString::fromUtf16(s);
}

// Builds a stretch of markup and, beside it, what capturing and cleaning must turn it into.
class MarkupBuilder
{
public:
    // Markup the cleaning removes (tags, script blocks, blanks between tags).
    MarkupBuilder& tag(QAnyStringView html)
    {
        m_markup.html += html.toString();
        return *this;
    }
    // Visible text: it survives as it reads once the page's whitespace is gone.
    MarkupBuilder& text(QAnyStringView html)
    {
        const QString s = html.toString();
        m_markup.html += s;
        m_markup.text += Compact(s);
        return *this;
    }
    // Markup that cleans to something else (entities, sentences the cleaning drops).
    MarkupBuilder& both(QAnyStringView html, QAnyStringView text)
    {
        m_markup.html += html.toString();
        m_markup.text += text.toString();
        return *this;
    }
    Markup done() const { return m_markup; }

private:
    Markup m_markup;
};

QString base36(quint64 value, int width)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString s(width, u'0');
    for (int i = width - 1; i >= 0; --i) {
        s[i] = QLatin1Char(digits[value % 36]);
        value /= 36;
    }
    return s;
}

// Six characters that tie a company id to its search.
QString searchTag(const Search& search)
{
    const QString key = search.keyword + u'\x1f' + (search.allRegions ? QStringLiteral("*") : u'=' + search.region);
    return base36(fnv1a(key), 6);
}

bool isDetailIndex(int index)
{
    return index % 3 == 1;
}

// A local number that never ends in "86", so an extension after it cannot form "86-".
QString localNumber(Rng& rng)
{
    return QString::number(5 + rng.below(4)) + rng.digits(6) + QString::number(rng.below(5));
}

Markup makeName(int index, Rng& rng, const Place& place, const Industry& industry, bool upper)
{
    const QString city = str(place.city);
    const QString brand = str(rng.pick(kBrands));
    const QString brand2 = str(rng.pick(kBrands));
    const QString trade = str(industry.name);
    const QString suffix = str(rng.pick(kSuffixes));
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

Markup makeMainBusiness(Rng& rng, const Industry& industry, const QString& brand)
{
    MarkupBuilder b;
    const int start = rng.below(5);
    for (int j = 0; j < 5; ++j) {
        const QString product = str(industry.products[(start + j) % 5]);
        if (j > 0)
            b.text(QStringLiteral("、\n          "));
        if (rng.below(2) == 0) {
            b.tag(QStringLiteral("<a href=\"http://search.china.alibaba.com/company/k-%1.html\" target=\"_blank\">")
                      .arg(base36(rng.next(), 8)));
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
    while (Compact(b.done().html).size() < 90)
        b.text(QStringLiteral("、") + str(kExtras[k++ % 6]));
    return b.done();
}

QString addressHtml(Rng& rng, const Place& place, int variant)
{
    QString a = QStringLiteral("中国 %1 %2市 %3").arg(str(place.province), str(place.city), str(place.district));
    a += variant == 1 ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
    a += str(rng.pick(kStreets)) + QStringLiteral(" %1 号").arg(1 + rng.below(300));
    if (variant == 2)
        a += QStringLiteral("（&quot;高新&quot;科技园）");
    return a;
}

// The cleaned form of an address for the family that cleans its contact fields.
QString cleanedAddress(const QString& html)
{
    QString s = Compact(html);
    s.replace(QStringLiteral("&quot;"), QStringLiteral("“"));
    s.remove(QStringLiteral("&nbsp;"));
    return s;
}

struct Person
{
    QString name;
    QString gender;
    QString position;
};

void fillMemberContact(Company& c, Rng& rng, const Place& place, const Person& person, int missing)
{
    const QString area = str(place.area);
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
        c.postcode = MarkupBuilder().text(str(place.postcode)).done();
    }
}

void fillDetailContact(Company& c, Rng& rng, const Place& place, const Person& person, int missing)
{
    const QString area = u'0' + str(place.area);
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
        c.postcode = MarkupBuilder().text(str(place.postcode)).done();
    }
}

QString leadSentence(const QString& name, const char16_t* open, const char16_t* close)
{
    return QStringLiteral("以下是产品生产商或销售商--") + str(open) + name + str(close) + QStringLiteral("相关介绍：");
}

void addIntroductionBody(MarkupBuilder& b, Rng& rng, const Company& c, const Place& place, const Industry& industry)
{
    const QString p1 = str(industry.products[0]);
    const QString p2 = str(industry.products[2]);
    b.both("&nbsp;&nbsp;&nbsp;&nbsp;", QString());
    b.text(QStringLiteral("%1创立于%2年，是一家专业从事%3产品研发、生产和销售的企业。\n      ")
               .arg(c.homeName)
               .arg(1990 + rng.below(20))
               .arg(str(industry.name)));
    b.text(QStringLiteral("公司位于%1%2，交通便利，拥有先进的生产设备和完善的质量管理体系。")
               .arg(str(place.province), str(place.city)));
    b.tag("<br />\n      ");
    b.text(u"主要产品有").tag("<strong>").text(p1).tag("</strong>");
    b.text(QStringLiteral("、%1等，产品远销欧美、东南亚等%2多个国家和地区。").arg(p2).arg(10 + rng.below(40)));
    // Page scripts sit inside the captured stretch; only the script removal keeps them out.
    if (c.upperCaseTags)
        b.tag("\n      <SCRIPT language=\"javascript\">var shown = 1; if (shown < 2) { shown = \"<b>\"; }</SCRIPT>\n      ");
    else
        b.tag("\n      <script type=\"text/javascript\">\n        document.write(\"<p>访问量：\" + counter + \"</p>\");\n"
              "      </script>\n      ");
    b.text(u"本公司秉承").both("&quot;", u"“").text(u"诚信为本、客户至上").both("&quot;", u"“");
    b.text(u"的经营理念，竭诚欢迎各界朋友来电洽谈！");
}

Markup makeMemberIntroduction(Rng& rng, const Company& c, const Place& place, const Industry& industry)
{
    MarkupBuilder b;
    b.tag("\n  <div class=\"m-body\">\n    <p class=\"lead\">");
    switch (c.index % 5) {
    case 3: // markup inside the sentence: gone before the sentence is looked for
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

Markup makeDetailIntroduction(Rng& rng, const Company& c, const Place& place, const Industry& industry)
{
    MarkupBuilder b;
    b.tag("\n  <div class=\"intro-text\">\n    <p>\n      ");
    if (c.index % 2 == 0) // this family keeps the lead sentence
        b.text(leadSentence(c.homeName, u"“", u"”")).tag("<br />\n      ");
    addIntroductionBody(b, rng, c, place, industry);
    if (c.index % 4 == 3) {
        b.tag("\n    </p>\n  </div>\n  <table class=\"company-info\">\n    <tr><th>").text(u"经营模式");
        b.tag("</th><td>").text(u"生产加工").tag("</td></tr>\n  </table>\n  <div class=\"note\"><p>");
        b.text(u"以上信息由企业自行提供");
    }
    b.tag("\n    ");
    return b.done();
}

Company makeCompany(const QString& tag, int index)
{
    Company c;
    c.index = index;
    c.style = isDetailIndex(index) ? PageStyle::Detail : PageStyle::MemberSite;
    c.id = (c.style == PageStyle::Detail ? u'd' : u'm') + tag + u'x' + QString::number(index);
    c.upperCaseTags = index % 4 == 2;
    if (c.style == PageStyle::Detail) {
        c.link = QStringLiteral("http://%1/company/detail/%2.html").arg(QLatin1String(kDetailHost), c.id);
        c.introductionUrl = QStringLiteral("http://%1/company/detail/intro/%2.html").arg(QLatin1String(kDetailHost), c.id);
        c.contactUrl = QStringLiteral("http://%1/company/detail/contact/%2.html").arg(QLatin1String(kDetailHost), c.id);
    } else {
        c.link = QStringLiteral("http://%1%2/").arg(c.id, QLatin1String(kMemberHostSuffix));
        c.introductionUrl = c.link + QStringLiteral("athena/companyprofile/%1.html").arg(c.id);
        c.contactUrl = c.link + QStringLiteral("athena/contact/%1.html").arg(c.id);
    }

    Rng rng(fnv1a(tag + u':' + QString::number(index)));
    const Place& place = rng.pick(kPlaces);
    const Industry& industry = rng.pick(kIndustries);
    c.name = makeName(index, rng, place, industry, c.upperCaseTags);
    c.homeName = c.name.text;
    c.provinceHtml = str(place.province) + u' ' + str(place.city);
    c.province = Compact(c.provinceHtml);
    c.mainBusiness = makeMainBusiness(rng, industry, str(rng.pick(kBrands)));

    Person person{str(rng.pick(kSurnames)) + str(rng.pick(kGivenNames)), str(rng.below(2) ? u"先生" : u"女士"),
                  str(rng.pick(kPositions))};
    const int missing = index % 7;
    if (c.style == PageStyle::Detail) {
        fillDetailContact(c, rng, place, person, missing);
        c.introduction = makeDetailIntroduction(rng, c, place, industry);
    } else {
        fillMemberContact(c, rng, place, person, missing);
        c.introduction = makeMemberIntroduction(rng, c, place, industry);
    }
    return c;
}

// A typed region becomes the province shown when it can stand as a title as it is.
bool usableAsProvince(const QString& region)
{
    thread_local const QRegularExpression bad(QStringLiteral("[\"<>&]"));
    return region.size() >= 2 && region.size() <= 25 && Compact(region) == region && !region.contains(bad);
}

QString itemOrBlank(const QStringList& list, int k)
{
    // A list in which nothing matched reads as the single item "0".
    if (list.isEmpty())
        return k == 0 ? QStringLiteral("0") : QString();
    return k < list.size() ? list[k] : QString();
}

CompanyRecord placeholderRow(bool introductionsWanted)
{
    // The link "0" is a member-site link whose pages are no http URLs: nothing is fetched.
    CompanyRecord r;
    r[ColName] = QStringLiteral("0");
    r[ColContact] = QStringLiteral("0");
    r[ColMobile] = QStringLiteral("0");
    r[ColAddress] = QStringLiteral("0");
    r[ColPostcode] = QStringLiteral("0");
    r[ColProvince] = QStringLiteral("0");
    r[ColMainBusiness] = QStringLiteral("0");
    r[ColIntroduction] = introductionsWanted ? QStringLiteral("0") : QString();
    return r;
}

QString fieldOr(const std::optional<Markup>& field, const QString& missing)
{
    return field ? field->text : missing;
}

} // namespace

QString Compact(const QString& html)
{
    QString out;
    out.reserve(html.size());
    for (QChar c : html) {
        const char16_t u = c.unicode();
        if (u != u' ' && (u < 0x09 || u > 0x0D))
            out.append(c);
    }
    return out;
}

Search SearchFromBoxes(const QString& keywordText, const QString& regionText)
{
    Search s;
    s.keyword = TrimSpaces(keywordText);
    s.allRegions = regionText == QStringView(kAllRegions);
    if (!s.allRegions)
        s.region = TrimSpaces(regionText);
    return s;
}

int CompanyCount(const QString& keyword)
{
    thread_local const QRegularExpression rule(QStringLiteral("^\\p{L}+([0-9]{1,9})$"));
    const QRegularExpressionMatch m = rule.match(keyword);
    if (m.hasMatch())
        return m.captured(1).toInt();
    return 1 + static_cast<int>(fnv1a(keyword) % 240);
}

QList<Company> CompaniesOnPage(const Search& search, int page)
{
    const qint64 count = CompanyCount(search.keyword);
    const qint64 first = (qint64(page) - 1) * kCompaniesPerPage;
    QList<Company> companies;
    if (page < 1 || first >= count)
        return companies;
    const QString tag = searchTag(search);
    const int noProvinceAt = 5 + static_cast<int>(fnv1a(tag) % 13);
    const bool regionShown = !search.allRegions && usableAsProvince(search.region);
    for (qint64 i = first; i < qMin(count, first + kCompaniesPerPage); ++i) {
        Company c = makeCompany(tag, static_cast<int>(i));
        c.hasProvince = i % kCompaniesPerPage != noProvinceAt;
        if (regionShown)
            c.provinceHtml = c.province = search.region;
        companies.append(c);
    }
    return companies;
}

std::optional<Company> CompanyById(const QString& id)
{
    thread_local const QRegularExpression form(QStringLiteral("^([md])([0-9a-z]{6})x(0|[1-9][0-9]{0,8})$"));
    const QRegularExpressionMatch m = form.match(id);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int index = m.captured(3).toInt(&ok);
    if (!ok || (m.captured(1) == u"d") != isDetailIndex(index))
        return std::nullopt;
    Company c = makeCompany(m.captured(2), index);
    c.province.clear();
    c.provinceHtml.clear();
    return c;
}

QList<CompanyRecord> ExpectedRows(const Search& search, bool introductionsWanted)
{
    QList<CompanyRecord> rows;
    const int count = CompanyCount(search.keyword);
    if (count <= 0)
        return rows;
    const int pageLimit = count / kCompaniesPerPage + 1;
    for (int page = 1; page <= pageLimit; ++page) {
        const QList<Company> companies = CompaniesOnPage(search, page);
        if (companies.isEmpty()) {
            rows.append(placeholderRow(introductionsWanted));
            continue;
        }
        // Provinces pair with companies by position only: a missing span shifts the rest.
        QStringList provinces;
        for (const Company& c : companies) {
            if (c.hasProvince)
                provinces.append(c.province);
        }
        for (int k = 0; k < companies.size(); ++k) {
            const Company& c = companies[k];
            const bool member = c.style == PageStyle::MemberSite;
            CompanyRecord r;
            r[ColName] = c.name.text;
            r[ColContact] = fieldOr(c.contactPerson, QStringLiteral("0"));
            r[ColTelephone] = fieldOr(c.telephone, member ? QString() : QStringLiteral("0"));
            r[ColFax] = fieldOr(c.fax, member ? QString() : QStringLiteral("0"));
            r[ColMobile] = fieldOr(c.mobile, QStringLiteral("0"));
            r[ColAddress] = fieldOr(c.address, QStringLiteral("0"));
            r[ColPostcode] = fieldOr(c.postcode, QStringLiteral("0"));
            r[ColProvince] = itemOrBlank(provinces, k);
            r[ColMainBusiness] = c.mainBusiness.text;
            r[ColIntroduction] = introductionsWanted ? c.introduction.text : QString();
            rows.append(r);
        }
    }
    for (int i = 0; i < rows.size(); ++i) {
        rows[i][ColSerial] = QString::number(i + 1);
        // What the cells show: references decoded and controls removed, after the cleaning.
        for (int column = ColName; column < ColumnCount; ++column)
            rows[i][column] = CleanCellText(rows[i][column]);
    }
    return rows;
}

QList<CompanyRecord> ExpectedRows(const QString& keywordText, const QString& regionText, bool introductionsWanted)
{
    return ExpectedRows(SearchFromBoxes(keywordText, regionText), introductionsWanted);
}

} // namespace corvane::portal
