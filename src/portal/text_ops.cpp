/*
 * Cleans captured page fields: removes ASCII whitespace, strips script blocks and tags, captures
 * through CaptureAll, and applies a field rule's steps in list order with CleanField, some steps
 * using fixed texts from PageRules. Only delscript and delhtml compile patterns here, and they
 * share a per-thread cache of compiled expressions.
 */
#include "portal/text_ops.h"

#include "portal/page_rules.h"
#include "portal/pattern_match.h"

#include <QHash>
#include <QRegularExpression>

namespace corvane {
namespace {

// The cleaning's own two patterns, compiled (and JIT-ed) once per thread.
const QRegularExpression& compiled(const QString& pattern)
{
    // thread_local gives each thread its own hash, so no lock is needed; entries stay for the
    // thread's life.
    thread_local QHash<QString, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) {
        QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
        re.optimize();
        it = cache.insert(pattern, re);
    }
    return *it;
}

bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    // 0x09 to 0x0D are tab, line feed, vertical tab, form feed and carriage return.
    return u == u' ' || (u >= 0x09 && u <= 0x0D);
}

} // namespace

QString StrReplace(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (!isAsciiSpace(c))
            out.append(c);
    }
    return out;
}

QString delscript(const QString& myString)
{
    QString out = myString;
    // The lazy group ends each block at its nearest "</script>"; without
    // DotMatchesEverythingOption the dot does not cross a line break, so a block is removed only
    // when it lies on one line.
    return out.replace(compiled(QStringLiteral("<script(.+?)</script>")), QString());
}

QString delhtml(const QString& myString)
{
    QString out = myString;
    // Tags go first, so an entity written inside a tag is removed along with it.
    out.replace(compiled(QStringLiteral("<.+?>")), QString());
    out.replace(QStringLiteral("&quot;"), QStringLiteral("\u201C"));
    out.replace(QStringLiteral("&nbsp;"), QString());
    return out;
}

QStringList getstr(const QString& s, const QString& pattern)
{
    QStringList result = CaptureAll(s, pattern).values;
    if (result.isEmpty())
        result.append(QStringLiteral("0"));
    return result;
}

bool Matches(const QString& s, const QString& pattern)
{
    return !CaptureFirst(s, pattern).values.isEmpty();
}

QString CleanField(QString value, const QList<CleaningStep>& steps, const PageRules& rules, const QString& name)
{
    const auto drop = [&value](const QString& text) {
        // An empty text is skipped, so an empty rules.moreInfo leaves the value as it is.
        if (!text.isEmpty())
            value.remove(text, Qt::CaseSensitive);
    };
    for (const CleaningStep step : steps) {
        switch (step) {
        case CleaningStep::DelScript:
            value = delscript(value);
            break;
        case CleaningStep::DelHtml:
            value = delhtml(value);
            break;
        case CleaningStep::DropFirstTwo:
            // A value shorter than two characters becomes empty.
            value = value.mid(2);
            break;
        case CleaningStep::DropMoreInfo:
            drop(rules.moreInfo);
            break;
        case CleaningStep::DropCountryCode:
            drop(rules.countryCode);
            break;
        case CleaningStep::DropLeadSentence:
            // For the name "X" this removes leadBefore + "X" + leadAfter wherever it occurs,
            // matching letter case exactly.
            drop(rules.leadBefore + name + rules.leadAfter);
            break;
        }
    }
    return value;
}

} // namespace corvane
