// Writes seed inputs for the fuzz corpora: the saved pages of tests/fixtures and pages of the
// local portal's generator, each in its harness's input layout.
// Usage: fuzz_seeds FIXTURES_DIR OUT_DIR  (OUT_DIR/<harness>/<seed> files)

#include "company_generator.h"
#include "portal_pages.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include <cstdio>

using namespace corvane;
using namespace corvane::portal;

namespace {

// The output root. main sets it before the first writeSeed.
QDir g_out;

// Creates the harness's subdirectory if needed. A failed open or a short write ends the process
// with status 1 instead of continuing.
void writeSeed(const QString& harness, const QString& name, const QByteArray& bytes)
{
    g_out.mkpath(harness);
    QFile file(g_out.filePath(harness + u'/' + name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

QByteArray gbk(const QString& text)
{
    // Encodes through Qt's GBK encoder, so the gbk harness sees real multibyte bodies.
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// The GBK harness's layout: the piece sizes, then the body.
QByteArray gbkInput(const QString& text, QByteArrayView cuts)
{
    // The harness reads only n % 16 piece sizes, and no more than the bytes that follow. A list of
    // up to 15 sizes is therefore read exactly as written.
    QByteArray input(1, char(cuts.size()));
    input += cuts;
    input += gbk(text);
    return input;
}

// The company-page harness's layout: a flag byte, then one line per part.
QByteArray companyInput(uint8_t flags, const QStringList& parts)
{
    // The harness splits the rest on '\n' and pads to six parts. A part holding its own newline
    // would shift every later part.
    QByteArray input(1, char(flags));
    input += parts.join(u'\n').toUtf8();
    return input;
}

// A fixture that cannot be opened ends the process with status 1. The contents are read as UTF-8.
QString readFixture(const QString& dir, const QString& name)
{
    QFile file(dir + u'/' + name);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

int main(int argc, char** argv)
{
    // A wrong argument count returns 2, apart from the status 1 used for file errors.
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds FIXTURES_DIR OUT_DIR\n");
        return 2;
    }
    const QString fixtures = QString::fromLocal8Bit(argv[1]);
    g_out = QDir(QString::fromLocal8Bit(argv[2]));
    // Creates OUT_DIR itself; writeSeed then adds the per-harness subdirectories.
    g_out.mkpath(QStringLiteral("."));

    const QStringList fixtureNames{QStringLiteral("result_page.html"), QStringLiteral("member_contact.html"),
                                   QStringLiteral("member_intro.html"), QStringLiteral("detail_contact.html"),
                                   QStringLiteral("detail_intro.html")};
    for (const QString& name : fixtureNames) {
        const QString page = readFixture(fixtures, name);
        // The stem is everything before the first dot, e.g. "result_page.html" becomes
        // "fixture-result_page".
        const QString stem = QStringLiteral("fixture-") + name.section(u'.', 0, 0);
        writeSeed(QStringLiteral("fuzz_text_ops"), stem, page.toUtf8());
        writeSeed(QStringLiteral("fuzz_char_refs"), stem, page.toUtf8());
        // The harness reads 5 sizes here: pieces of 1, 7, 64, 3 and 255 bytes, and the last piece
        // takes the rest.
        writeSeed(QStringLiteral("fuzz_gbk"), stem, gbkInput(page, QByteArrayView("\x01\x07\x40\x03\xff", 5)));
    }
    writeSeed(QStringLiteral("fuzz_result_list"), QStringLiteral("fixture-result_page"),
              readFixture(fixtures, QStringLiteral("result_page.html")).toUtf8());
    // Flag 2 asks for introductions. The member-style link stays as given, since the detail-link
    // bit is clear.
    writeSeed(QStringLiteral("fuzz_company_pages"), QStringLiteral("fixture-member"),
              companyInput(2, {QStringLiteral("http://hzfamen.cn.alibaba.com/"), QStringLiteral("杭州恒通阀门有限公司"),
                               QStringLiteral("浙江杭州"), QStringLiteral("阀门"),
                               Compact(readFixture(fixtures, QStringLiteral("member_intro.html"))),
                               Compact(readFixture(fixtures, QStringLiteral("member_contact.html")))}));
    // Flag 3 also sets the detail-link bit. The harness prepends its detail prefix only when
    // PageStyleOf does not already read the link as Detail. The name carries markup and named
    // references for the reader to clean.
    writeSeed(QStringLiteral("fuzz_company_pages"), QStringLiteral("fixture-detail"),
              companyInput(3, {QStringLiteral("http://detail.china.alibaba.com/company/detail/abc.html"),
                               QStringLiteral("<b>公司</b>&ldquo;名&rdquo;"), QStringLiteral("广东"),
                               QStringLiteral("主营"),
                               Compact(readFixture(fixtures, QStringLiteral("detail_intro.html"))),
                               Compact(readFixture(fixtures, QStringLiteral("detail_contact.html")))}));

    // Generated pages: both page families, upper-case tags, missing fields, entities.
    const Search search = SearchFromBoxes(QStringLiteral("acme12"), QStringLiteral("浙江"));
    writeSeed(QStringLiteral("fuzz_result_list"), QStringLiteral("portal-page1"), ResultPageHtml(search, 1).toUtf8());
    writeSeed(QStringLiteral("fuzz_result_list"), QStringLiteral("portal-empty"),
              ResultPageHtml(SearchFromBoxes(QStringLiteral("acme0"), QStringLiteral("所有地区")), 1).toUtf8());
    // Two sizes are given, 0 and 17, so the first piece is empty and the third takes the rest.
    writeSeed(QStringLiteral("fuzz_gbk"), QStringLiteral("portal-page1"),
              gbkInput(ResultPageHtml(search, 1), QByteArrayView("\x02\x00\x11", 3)));
    int seed = 0;
    for (const Company& company : CompaniesOnPage(search, 1)) {
        const QString n = QString::number(seed++);
        const bool detail = company.style == PageStyle::Detail;
        const QString introduction = detail ? DetailIntroductionHtml(company) : MemberIntroductionHtml(company);
        const QString contact = detail ? DetailContactHtml(company) : MemberContactHtml(company);
        // Bit 1 is set only for detail-style companies, and bit 2 is always set, so both page
        // fetches happen.
        writeSeed(QStringLiteral("fuzz_company_pages"), QStringLiteral("portal-") + n,
                  companyInput(uint8_t((detail ? 1 : 0) | 2),
                               {company.link, Compact(company.name.html), company.province,
                                Compact(company.mainBusiness.html), Compact(introduction), Compact(contact)}));
        writeSeed(QStringLiteral("fuzz_text_ops"), QStringLiteral("portal-contact-") + n, contact.toUtf8());
        writeSeed(QStringLiteral("fuzz_text_ops"), QStringLiteral("portal-intro-") + n, introduction.toUtf8());
        writeSeed(QStringLiteral("fuzz_char_refs"), QStringLiteral("portal-name-") + n, company.name.html.toUtf8());
        writeSeed(QStringLiteral("fuzz_char_refs"), QStringLiteral("portal-intro-") + n, company.introduction.html.toUtf8());
        // One size of 1 byte, then the rest as a single piece.
        writeSeed(QStringLiteral("fuzz_gbk"), QStringLiteral("portal-contact-") + n, gbkInput(contact, QByteArrayView("\x01\x01", 2)));
    }

    // Restarts the numbering so the csv seeds get their own sequence.
    seed = 0;
    for (const CompanyRecord& record : ExpectedRows(search, true)) {
        QByteArray cells;
        for (int column = 0; column < ColumnCount; ++column) {
            // 0xFF separates cells exactly as fuzz_csv splits them. No separator comes first, so
            // each row gives ColumnCount cells.
            if (column > 0)
                cells += '\xFF';
            cells += record[column].toUtf8();
        }
        writeSeed(QStringLiteral("fuzz_csv"), QStringLiteral("portal-row-") + QString::number(seed++), cells);
    }
    // Hand-written cells with quotes, a comma, a line break, leading '=', '-', '@' and tab, an
    // empty cell and a lone apostrophe.
    writeSeed(QStringLiteral("fuzz_csv"), QStringLiteral("quoting"),
              QByteArray("=1+1\xFF\"quoted\", \xFF\r\nline\xFF-2\xFF@x\xFF\tTab\xFF\xFF'"));
    return 0;
}
