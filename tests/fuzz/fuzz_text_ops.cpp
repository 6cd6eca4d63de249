// The text operations on any text, with every pattern the program cuts pages with.

#include "fuzz_check.h"
#include "portal/company_pages.h"
#include "portal/page_rules.h"
#include "portal/result_list.h"
#include "portal/text_ops.h"

#include <QHash>
#include <QRegularExpression>

using namespace corvane;

namespace {

QStringList programPatterns()
{
    QStringList patterns = ResultListPatterns() + CompanyPagePatterns();
    patterns.append(BuiltInPageRules()->countPattern);
    for (const QString& pattern : patterns)
        FUZZ_CHECK(QRegularExpression(pattern).isValid());
    return patterns;
}

bool isAsciiSpace(QChar c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Any character "." might refuse, whichever line-break convention PCRE2 was built with.
bool isLineBreak(QChar c)
{
    return (c >= u'\n' && c <= u'\r') || c == u'\x85' || c == u'\u2028' || c == u'\u2029';
}

// After delhtml no "<", at least one character and ">" remain on one line: each would have
// been a tag.
bool hasTagLeft(const QString& text)
{
    qsizetype firstOpen = -1; // the first "<" since the last line break
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = text.at(k);
        if (isLineBreak(c))
            firstOpen = -1;
        else if (c == u'<' && firstOpen < 0)
            firstOpen = k;
        else if (c == u'>' && firstOpen >= 0 && k > firstOpen + 1)
            return true;
    }
    return false;
}

void checkText(const QString& text, const QStringList& patterns)
{
    const QString compacted = StrReplace(text);
    QString expected = text;
    expected.removeIf(isAsciiSpace);
    FUZZ_CHECK(compacted == expected);

    const QString withoutScripts = delscript(text);
    FUZZ_CHECK(withoutScripts.size() <= text.size());
    if (!text.contains(QStringLiteral("<script"), Qt::CaseInsensitive))
        FUZZ_CHECK(withoutScripts == text);

    const QString withoutTags = delhtml(text);
    FUZZ_CHECK(withoutTags.size() <= text.size());
    FUZZ_CHECK(!hasTagLeft(withoutTags));
    if (!text.contains(u'<') && !text.contains(u'&'))
        FUZZ_CHECK(withoutTags == text);

    for (const QString& pattern : patterns) {
        const QStringList captures = getstr(text, pattern);
        FUZZ_CHECK(!captures.isEmpty());
        // PCRE2 called directly finds what QRegularExpression's global match finds.
        static QHash<QString, QRegularExpression> compiled;
        if (!compiled.contains(pattern))
            compiled.insert(pattern, QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
        QStringList expected;
        for (auto it = compiled.value(pattern).globalMatch(text); it.hasNext();)
            expected.append(it.next().captured(1));
        FUZZ_CHECK(captures == (expected.isEmpty() ? QStringList{QStringLiteral("0")} : expected));
        if (captures == QStringList{QStringLiteral("0")})
            continue; // nothing matched, or a capture of "0"
        for (const QString& capture : captures)
            FUZZ_CHECK(!capture.isEmpty() && text.contains(capture));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QStringList patterns = programPatterns();
    const QString text = fuzz::Utf8Text(data, size);
    checkText(text, patterns);
    // The program runs them on compacted pages; that text takes other paths through the patterns.
    const QString compacted = StrReplace(text);
    if (compacted != text)
        checkText(compacted, patterns);
    return 0;
}
