// The company-page reader over pages cut from the input. Input: one flag byte, then lines:
// link, name, province, main business, introduction page, contact page. Flag bits: 1 the
// link is turned into a detail link, 2 introductions wanted, 4 the introduction fetch fails,
// 8 the contact fetch fails, 16 the fetches are cancelled.

#include "fuzz_check.h"
#include "portal/company_pages.h"
#include "portal/page_source.h"
#include "portal/result_list.h"
#include "portal/text_ops.h"

#include <QList>

using namespace corvane;

namespace {

enum Flag : uint8_t {
    DetailLink = 1,
    IntroductionsWanted = 2,
    IntroductionFails = 4,
    ContactFails = 8,
    Cancelled = 16,
};

// Serves the introduction (when asked for, it comes first) and then the contact page, each as
// the page reader would leave it, and notes the URLs asked for.
class CutPages : public PageSource
{
public:
    CutPages(bool introductionsWanted, QString introduction, QString contact, bool introductionFails,
             bool contactFails, bool cancelled)
        : m_introductionsWanted(introductionsWanted)
        , m_introduction(std::move(introduction))
        , m_contact(std::move(contact))
        , m_introductionFails(introductionFails)
        , m_contactFails(contactFails)
        , m_cancelled(cancelled)
    {
    }

    PageResult FetchPage(const QString& url, const FetchProgressFn&) override
    {
        urls.append(url);
        const bool introduction = m_introductionsWanted && urls.size() == 1;
        PageResult page;
        page.text = introduction ? m_introduction : m_contact;
        page.failed = introduction ? m_introductionFails : m_contactFails;
        // A failed page still carries its text: an answer other than 200 keeps its body.
        page.cancelled = m_cancelled && page.failed;
        return page;
    }

    QStringList urls;

private:
    bool m_introductionsWanted;
    QString m_introduction;
    QString m_contact;
    bool m_introductionFails;
    bool m_contactFails;
    bool m_cancelled;
};

bool isCellClean(const QString& cell)
{
    for (QChar c : cell) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7F)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    QList<QString> parts;
    for (const QString& line : fuzz::Utf8Text(data + 1, size - 1).split(u'\n'))
        parts.append(StrReplace(line));
    while (parts.size() < 6)
        parts.append(QString());

    ListEntry entry{parts[0], parts[1], parts[2], parts[3]};
    if ((flags & DetailLink) && PageStyleOf(entry.link) != PageStyle::Detail)
        entry.link.prepend(QStringLiteral("http://detail.china.alibaba.com/company/detail/"));
    const bool introductionsWanted = flags & IntroductionsWanted;
    const bool introductionFails = introductionsWanted && (flags & IntroductionFails);
    const bool contactFails = flags & ContactFails;

    CutPages pages(introductionsWanted, parts[4], parts[5], introductionFails, contactFails, flags & Cancelled);
    const CollectedCompany company = CollectCompany(entry, introductionsWanted, pages);

    // One request per page, introduction first, each on the company's own page family.
    const PageStyle style = PageStyleOf(entry.link);
    FUZZ_CHECK(pages.urls.size() == (introductionsWanted ? 2 : 1));
    for (qsizetype k = 0; k < pages.urls.size(); ++k) {
        const QString& url = pages.urls.at(k);
        const bool introduction = introductionsWanted && k == 0;
        if (style == PageStyle::Detail) {
            FUZZ_CHECK(url.contains(introduction ? u"/detail/intro/" : u"/detail/contact/"));
        } else {
            FUZZ_CHECK(url.startsWith(entry.link));
            FUZZ_CHECK(url.endsWith(u".html"));
            FUZZ_CHECK(url.contains(introduction ? u"athena/companyprofile/" : u"athena/contact/"));
        }
    }

    FUZZ_CHECK(company.failedFetches == int(introductionFails) + int(contactFails));
    FUZZ_CHECK(((company.failures & FailedIntroductionPage) != 0) == introductionFails);
    FUZZ_CHECK(((company.failures & FailedContactPage) != 0) == contactFails);
    FUZZ_CHECK(company.cancelled == ((flags & Cancelled) && (introductionFails || contactFails)));

    const CompanyRecord& record = company.record;
    FUZZ_CHECK(record[ColSerial].isEmpty());
    FUZZ_CHECK(introductionsWanted || record[ColIntroduction].isEmpty());
    for (int column = ColName; column < ColumnCount; ++column)
        FUZZ_CHECK(isCellClean(record[column]));

    // A failure is counted and changes no cell: the same pages served without one give the
    // same record.
    CutPages served(introductionsWanted, parts[4], parts[5], false, false, false);
    const CollectedCompany again = CollectCompany(entry, introductionsWanted, served);
    FUZZ_CHECK(again.failedFetches == 0 && again.failures == FailedNothing && !again.cancelled);
    FUZZ_CHECK(again.record == record);
    FUZZ_CHECK(served.urls == pages.urls);
    return 0;
}
