// The page rules file: the built-in one reads pages as the readers always did, a user's file
// replaces it whole, and the local portal's changed layout is read only by rules that know it.

#include "company_generator.h"
#include "portal_pages.h"

#include "portal/closing_text.h"
#include "portal/company_pages.h"
#include "portal/page_rules.h"
#include "portal/page_source.h"
#include "portal/result_list.h"
#include "portal/search_urls.h"
#include "portal/text_ops.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace corvane;
using namespace corvane::portal;
using namespace Qt::StringLiterals;

namespace {

const QString kAll = QString::fromUtf16(kAllRegions);

QByteArray fixtureRules()
{
    QFile file(qEnvironmentVariable("CORVANE_FIXTURES") + u"/rules/changed-layout.json"_s);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no changed-layout rules fixture");
    return file.readAll();
}

// The local portal's pages without HTTP, compacted as the transfer leaves them.
class PortalInProcess : public PageSource
{
public:
    explicit PortalInProcess(ContactLayout layout)
        : m_layout(layout)
    {
    }
    PageResult FetchPage(const QString& url, const FetchProgressFn& = {}) override
    {
        const qsizetype host = url.indexOf(u"://") + 3;
        const qsizetype slash = url.indexOf(u'/', host);
        const PortalPage page = PageFor(url.mid(host, slash - host).toLatin1(), url.mid(slash).toLatin1(), m_layout);
        PageResult result;
        result.text = StrReplace(page.html);
        result.failed = page.status != 200;
        return result;
    }

private:
    ContactLayout m_layout;
};

// Every company of the search, each collected with its introduction from pages in the layout,
// read with rules.
QList<CollectedCompany> collectAll(const QString& keyword, ContactLayout layout,
                                   const PageRules& rules = *BuiltInPageRules())
{
    PortalInProcess pages(layout);
    QList<CollectedCompany> companies;
    for (int page = 1;; ++page) {
        const PageResult list = pages.FetchPage(BuildResultPageUrl(keyword, kAll, page));
        if (!Matches(list.text, rules.linkPattern))
            return companies;
        for (const ListEntry& entry : ReadResultList(list.text, rules))
            companies.append(CollectCompany(entry, true, pages, rules));
    }
}

} // namespace

class TestPageRules : public QObject
{
    Q_OBJECT

private slots:
    void builtInRulesAreTheReaders();
    void changedLayoutIsReadOnlyByRulesThatKnowIt();
    void userFileIsReadWhole();
    void closingTextOfPattern_data();
    void closingTextOfPattern();
    void cutSettingIsReadPerField();
};

void TestPageRules::closingTextOfPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("closing");

    QTest::newRow("member address") << u"地&nbsp;&nbsp;&nbsp;&nbsp;址：(.{1,50})</li>"_s << u"</li>"_s;
    QTest::newRow("detail contact person") << u"<!--名字、职位、旺旺-->(.{1,400})<aid=\"alitalkImgNameA"_s
                                           << u"<aid=\"alitalkImgNameA"_s;
    QTest::newRow("non-capturing group first") << u"(?:地址|公司地址)：(.{1,100})</span></p>"_s << u"</span></p>"_s;
    QTest::newRow("lazy group") << u"址：(.{1,50}?)</li>"_s << u"</li>"_s;
    QTest::newRow("named group") << u"址：(?<a>.{1,50})</li>"_s << u"</li>"_s;
    QTest::newRow("escaped literal") << u"价：(.{1,9})元\\.\\(整\\)"_s << u"元.(整)"_s;
    QTest::newRow("class inside the group") << u"号：([^)]{1,9})</b>"_s << u"</b>"_s;
    QTest::newRow("nothing after the group") << u"号：(.{1,9})"_s << QString();
    QTest::newRow("alternation after") << u"号：(.{1,9})(?:</b>|</i>)"_s << QString();
    QTest::newRow("group quantified") << u"号：(.{1,9})+</b>"_s << QString();
    QTest::newRow("last literal quantified") << u"号：(.{1,9})</b>?"_s << QString();
    QTest::newRow("class after") << u"号：(.{1,9})[<]"_s << QString();
    QTest::newRow("escape class after") << u"号：(.{1,9})\\d"_s << QString();
    QTest::newRow("anchor after") << u"号：(.{1,9})</b>$"_s << QString();
    QTest::newRow("no group") << u"号：.{1,9}</b>"_s << QString();
    QTest::newRow("lookbehind is no group") << u"(?<=号)：(.{1,9})</b>"_s << u"</b>"_s;
}

// The literal after the group is what the field's own item ends with; anything else is no text.
void TestPageRules::closingTextOfPattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, closing);
    QCOMPARE(ClosingTextOf(pattern), closing);
    // Without case, at the first occurrence; an empty closing text cuts nothing.
    QCOMPARE(CutAtClosingText(u"银川</LI><li>邮编：322037"_s, u"</li>"_s), u"银川"_s);
    QCOMPARE(CutAtClosingText(u"银川 </li>"_s, QString()), u"银川 </li>"_s);
    QCOMPARE(CutAtClosingText(u"银川"_s, u"</li>"_s), u"银川"_s);
}

// On in the built-in rules for the twelve contact fields and never the introductions; a user's
// file without it keeps its captures whole; a value that is not true or false is refused by path.
void TestPageRules::cutSettingIsReadPerField()
{
    const std::shared_ptr<const PageRules> builtIn = BuiltInPageRules();
    for (const StyleRules* style : {&builtIn->memberSite, &builtIn->detail}) {
        QVERIFY(style->introduction.closingText.isEmpty());
        for (const FieldRule& field : style->contact)
            QVERIFY2(!field.closingText.isEmpty(), qPrintable(field.pattern));
    }
    QCOMPARE(builtIn->memberSite.contact[4].closingText, u"</li>"_s);
    QCOMPARE(builtIn->detail.contact[0].closingText, u"<aid=\"alitalkImgNameA"_s);

    QByteArray without = BuiltInPageRulesText();
    without.replace(",\n        \"cut-at-closing-text\": true", "");
    QVERIFY(!without.contains("cut-at-closing-text"));
    const PageRulesLoad plain = ReadPageRules(without, u"/home/u/rules.json"_s);
    QVERIFY2(plain.rules, qPrintable(plain.error));
    for (const FieldRule& field : plain.rules->memberSite.contact)
        QVERIFY(field.closingText.isEmpty());

    QByteArray wrong = BuiltInPageRulesText();
    const qsizetype at = wrong.indexOf("\"cut-at-closing-text\": true", wrong.indexOf("\"detail\": {\n      \"contact-person"));
    QVERIFY(at > 0);
    wrong.replace(at, qstrlen("\"cut-at-closing-text\": true"), "\"cut-at-closing-text\": \"yes\"");
    const PageRulesLoad refused = ReadPageRules(wrong, u"/home/u/rules.json"_s);
    QVERIFY(!refused.rules);
    QVERIFY2(refused.error.contains(u"contact.detail.contact-person.cut-at-closing-text"), qPrintable(refused.error));

    QByteArray onIntroduction = BuiltInPageRulesText();
    onIntroduction.replace("\"cleaning\": [\"delscript\", \"delhtml\"]",
                           "\"cleaning\": [\"delscript\", \"delhtml\"], \"cut-at-closing-text\": true");
    const PageRulesLoad unknown = ReadPageRules(onIntroduction, u"/home/u/rules.json"_s);
    QVERIFY(!unknown.rules);
    QVERIFY2(unknown.error.contains(u"introduction.detail.cut-at-closing-text"), qPrintable(unknown.error));
}

// The readers (and so the fuzz harnesses) cut pages with the patterns of the built-in file.
void TestPageRules::builtInRulesAreTheReaders()
{
    const QByteArray text = BuiltInPageRulesText();
    const std::shared_ptr<const PageRules> rules = BuiltInPageRules();
    QVERIFY(rules);
    QVERIFY(rules->path.isEmpty());
    QCOMPARE(rules->hash, QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex()));

    const QJsonObject file = QJsonDocument::fromJson(text).object();
    const auto pattern = [&](std::initializer_list<const char*> path) {
        QJsonValue value = file;
        for (const char* key : path)
            value = value.toObject().value(QLatin1String(key));
        return value.toObject().value(u"pattern"_s).toString();
    };
    QCOMPARE(ResultListPatterns(), (QStringList{pattern({"result-list", "link"}), pattern({"result-list", "name"}),
                                                pattern({"result-list", "province"}),
                                                pattern({"result-list", "main-business"})}));
    const QStringList company = CompanyPagePatterns();
    QCOMPARE(company.size(), 14);
    QCOMPARE(company[0], pattern({"introduction", "member-site"}));
    QCOMPARE(company[2], pattern({"contact", "member-site", "telephone"}));
    QCOMPARE(company[13], pattern({"contact", "detail", "postcode"}));
    QCOMPARE(rules->countPattern, pattern({"count"}));
}

// Every contact pattern of both families misses the changed pages, so each contact page is
// unrecognised; the fixture's rules read them, and the usual ones, to exactly the usual cells.
void TestPageRules::changedLayoutIsReadOnlyByRulesThatKnowIt()
{
    const QString keyword = u"acme45"_s;
    const QList<CompanyRecord> expected = ExpectedRows(keyword, kAll, true);
    const QList<CollectedCompany> usual = collectAll(keyword, ContactLayout::Usual);
    QCOMPARE(usual.size(), expected.size());
    int detail = 0;
    for (int i = 0; i < usual.size(); ++i) {
        for (int column = ColName; column < ColumnCount; ++column)
            QCOMPARE(usual[i].record[column], expected[i][column]);
    }

    const Search search = SearchFromBoxes(keyword, kAll);
    for (int page = 1; page <= 2; ++page) {
        for (const Company& company : CompaniesOnPage(search, page)) {
            const QString changed = StrReplace(company.style == PageStyle::Detail
                                                   ? DetailContactHtml(company, ContactLayout::Changed)
                                                   : MemberContactHtml(company, ContactLayout::Changed));
            detail += company.style == PageStyle::Detail ? 1 : 0;
            for (const FieldRule& rule : BuiltInPageRules()->style(company.style).contact)
                QVERIFY2(!Matches(changed, rule.pattern), qPrintable(company.contactUrl + u' ' + rule.pattern));
        }
    }
    QVERIFY(detail > 0 && detail < usual.size()); // both families are there

    for (const CollectedCompany& company : collectAll(keyword, ContactLayout::Changed)) {
        QVERIFY(company.contactUnrecognised);
        QCOMPARE(company.failures, int(FailedNothing));
    }

    const PageRulesLoad fixture = ReadPageRules(fixtureRules(), u"/somewhere/changed-layout.json"_s);
    QVERIFY2(fixture.rules, qPrintable(fixture.error));
    for (ContactLayout layout : {ContactLayout::Changed, ContactLayout::Usual}) {
        const QList<CollectedCompany> read = collectAll(keyword, layout, *fixture.rules);
        QCOMPARE(read.size(), usual.size());
        for (int i = 0; i < read.size(); ++i) {
            for (int column = ColName; column < ColumnCount; ++column)
                QCOMPARE(read[i].record[column], usual[i].record[column]);
            QCOMPARE(read[i].contactUnrecognised, usual[i].contactUnrecognised);
        }
    }
}

// A user's file: recorded by its path and the hash of its bytes (a byte-order mark is read
// past); a refused file gives no rules at all.
void TestPageRules::userFileIsReadWhole()
{
    const QByteArray withMark = "\xEF\xBB\xBF" + fixtureRules();
    const PageRulesLoad load = ReadPageRules(withMark, u"/home/u/rules.json"_s);
    QVERIFY2(load.rules, qPrintable(load.error));
    QCOMPARE(load.rules->path, u"/home/u/rules.json"_s);
    QCOMPARE(load.rules->hash, QString::fromLatin1(QCryptographicHash::hash(withMark, QCryptographicHash::Sha256).toHex()));

    QByteArray broken = fixtureRules();
    broken.replace("\"delhtml\"", "\"delhtm\"");
    const PageRulesLoad refused = ReadPageRules(broken, u"/home/u/rules.json"_s);
    QVERIFY(!refused.rules);

    // Missing: the given file is an error, the user's own simply absent.
    QVERIFY(!ChoosePageRules(u"/nowhere/rules.json"_s, {}).rules);
    QCOMPARE(ChoosePageRules({}, u"/nowhere/rules.json"_s).rules, BuiltInPageRules());
}

QTEST_GUILESS_MAIN(TestPageRules)
#include "test_page_rules.moc"
