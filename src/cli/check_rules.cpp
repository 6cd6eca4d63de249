/*
 * Checks the page rules against pages saved in a folder, for the --check-rules command. CheckRules
 * lists the folder's .html and .htm entries by name and takes each one's kind from its file-name
 * prefix through kindOf. It reads each page with readPage, and checkPage writes one line per
 * field. Every line is held in one list and printed to stdout only at the end, after a summary per
 * kind, so a stop part-way writes nothing. The exit status follows how many pages could not be
 * read.
 */
#include "cli/check_rules.h"

#include "cli/cli_texts.h"
#include "cli/exit_status.h"
#include "cli/status_lines.h"
#include "portal/char_refs.h"
#include "portal/closing_text.h"
#include "portal/gbk.h"
#include "portal/page_rules.h"
#include "portal/pattern_match.h"
#include "portal/text_ops.h"
#include "startup/file_access.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>

namespace corvane {
namespace {

enum class Kind { Count, Result, MemberContact, DetailContact, MemberIntro, DetailIntro };

struct KindInfo
{
    Kind kind;
    const char16_t* prefix;
    // This refers to the shared text constant rather than holding its own copy.
    const QString& name;
};

// The order of this table is the order of the summary lines, and kindOf tries the prefixes in it,
// taking the first that matches.
const KindInfo kKinds[] = {
    {Kind::Count, u"count-", texts::kCheckKindCount},
    {Kind::Result, u"result-", texts::kCheckKindResult},
    {Kind::MemberContact, u"member-contact-", texts::kCheckKindMemberContact},
    {Kind::DetailContact, u"detail-contact-", texts::kCheckKindDetailContact},
    {Kind::MemberIntro, u"member-intro-", texts::kCheckKindMemberIntro},
    {Kind::DetailIntro, u"detail-intro-", texts::kCheckKindDetailIntro},
};

const KindInfo* kindOf(const QString& fileName)
{
    for (const KindInfo& info : kKinds) {
        // The match ignores case, so "Count-1.html" is read as a count page.
        if (fileName.startsWith(QStringView(info.prefix), Qt::CaseInsensitive))
            return &info;
    }
    return nullptr;
}

// A page as the transfer leaves it: decoded from GBK, the six whitespace characters gone.
std::optional<QString> readPage(const QString& path, QString* error)
{
    const FileContents file = ReadRegularFile(path);
    if (!file.ok()) {
        *error = FileProblemText(file.problem);
        return std::nullopt;
    }
    GbkPageText text;
    text.append(file.bytes);
    return text.finish();
}

// A found value as a cell would show it, short enough for one line.
QString shown(const QString& capture, const FieldRule& rule, const PageRules& rules)
{
    constexpr qsizetype kLongest = 40;
    // The capture is cut at the rule's closing text, cleaned, then shortened. For example, a
    // 50-character value shows its first 40 characters followed by "…", inside curly quotes.
    QString value = CleanCellText(CleanField(CutAtClosingText(capture, rule.closingText), rule.cleaning, rules, QString()));
    if (value.size() > kLongest)
        value = value.left(kLongest) + u'…';
    return u'“' + value + u'”';
}

// Writes what each field of the page gave; true when the page can be read. A pattern that gives
// up on the page (the engine's limit) leaves it unread, as it would in a run.
std::optional<bool> checkPage(Kind kind, const QString& text, const PageRules& rules, const std::atomic<bool>& keepRunning,
                              QStringList& out)
{
    // gaveUp records that any pattern hit the match limit. stopped records that any pattern was
    // cancelled, and it stays set for the remaining searches.
    bool gaveUp = false;
    bool stopped = false;
    // Whether the pattern found anything; the line says what.
    const auto search = [&](const QString& path, const QString& pattern, bool all,
                            const std::function<QString(const QStringList&)>& foundLine) {
        // The result-list patterns take every match, so their line can give a count. Field
        // patterns take only the first match.
        const Captures found = all ? CaptureAll(text, pattern, &keepRunning) : CaptureFirst(text, pattern, &keepRunning);
        stopped = stopped || found.end == MatchEnd::Cancelled;
        if (found.end == MatchEnd::LimitExceeded) {
            gaveUp = true;
            out.append(texts::kCheckMatchLimit.arg(path));
            // When a pattern gives up, the limit line stands in for the found or not-found line,
            // and the field counts as not found.
            return false;
        }
        out.append(found.values.isEmpty() ? texts::kCheckNotFound.arg(path) : foundLine(found.values));
        return !found.values.isEmpty();
    };
    const auto field = [&](const QString& path, const FieldRule& rule) {
        return search(path, rule.pattern, false, [&](const QStringList& values) {
            return texts::kCheckFound.arg(path, shown(values.constFirst(), rule, rules));
        });
    };
    // This yields nullopt if any search was cancelled. Otherwise the page is readable only if it
    // was read and no pattern gave up, so a contact page with one field found but another field
    // over the limit is unreadable.
    const auto readable = [&](bool read) -> std::optional<bool> {
        if (stopped)
            return std::nullopt;
        return read && !gaveUp;
    };
    switch (kind) {
    case Kind::Count:
        // The count pattern is wrapped in a FieldRule with no closing text and no cleaning, so it
        // is shown as it was captured.
        return readable(field(QStringLiteral("count"), {rules.countPattern, {}, {}}));
    case Kind::Result: {
        bool linked = false;
        // All four patterns are searched with every match, and each line tells how many times its
        // pattern matched. Only the link result decides whether the page is readable.
        for (const auto& [key, pattern] :
             {std::pair{u"link", &rules.linkPattern}, std::pair{u"name", &rules.namePattern},
              std::pair{u"province", &rules.provincePattern}, std::pair{u"main-business", &rules.mainBusinessPattern}}) {
            const QString path = QStringLiteral("result-list.") + QString::fromUtf16(key);
            const bool found = search(path, *pattern, true, [&](const QStringList& values) {
                return texts::kCheckFoundTimes.arg(path).arg(values.size());
            });
            if (QStringView(key) == u"link")
                linked = found;
        }
        return readable(linked); // a result page without a company link lists nothing the run can use
    }
    case Kind::MemberContact:
    case Kind::DetailContact: {
        const bool detail = kind == Kind::DetailContact;
        const StyleRules& style = detail ? rules.detail : rules.memberSite;
        bool any = false;
        for (size_t i = 0; i < kContactFields.size(); ++i) {
            const QString path = (detail ? QStringLiteral("contact.detail.") : QStringLiteral("contact.member-site."))
                                 + QString::fromUtf16(kContactFields[i].key);
            // field is called first and any after it, so the || does not skip the remaining fields
            // once one of them is found. Each contact field gets its own line.
            any = field(path, style.contact[i]) || any;
        }
        return readable(any);
    }
    case Kind::MemberIntro:
    case Kind::DetailIntro: {
        const bool detail = kind == Kind::DetailIntro;
        // A company without an introduction is normal: the page is read either way.
        field(detail ? QStringLiteral("introduction.detail") : QStringLiteral("introduction.member-site"),
              (detail ? rules.detail : rules.memberSite).introduction);
        return readable(true);
    }
    }
    return readable(true);
}

} // namespace

int CheckRules(const QString& folder, const PageRules& rules, StatusLines& status, const std::atomic<bool>& keepRunning)
{
    const QDir dir(folder);
    const QFileInfo info(folder);
    // A path that is not a readable folder ends the command at once through TellBadArguments, and
    // nothing is printed to stdout.
    if (!info.isDir() || !info.isReadable())
        return TellBadArguments(status, texts::kCheckBadFolder.arg(QDir::toNativeSeparators(folder)));
    // Pipes, devices, folders and dangling links by these names too: each is named with why it
    // was not read, rather than passed over unseen.
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.html"), QStringLiteral("*.htm")},
                          QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);

    QStringList out;
    out.append(texts::kCheckRulesUsed.arg(rules.path.isEmpty() ? texts::kCheckBuiltInRules
                                                               : QDir::toNativeSeparators(rules.path)));
    // Looking up a kind with operator[] inserts {0, 0}, so the summary lists every kind, including
    // kinds with no pages.
    std::map<Kind, std::pair<int, int>> counts; // pages read, of them unreadable
    int skipped = 0;
    for (const QFileInfo& file : files) {
        const KindInfo* kind = kindOf(file.fileName());
        if (!kind) {
            out.append(texts::kCheckSkipped.arg(file.fileName()));
            ++skipped;
            continue;
        }
        // The page is counted as read before it is opened, so a file that cannot be opened counts
        // both as read and as unreadable.
        auto& [read, unreadable] = counts[kind->kind];
        ++read;
        QString error;
        const std::optional<QString> text = readPage(file.filePath(), &error);
        if (!text) {
            out.append(texts::kCheckFileUnreadable.arg(file.fileName(), kind->name, error));
            ++unreadable;
            continue;
        }
        out.append(texts::kCheckPage.arg(file.fileName(), kind->name));
        const std::optional<bool> readable = checkPage(kind->kind, *text, rules, keepRunning, out);
        if (!readable)
            return kExitInterrupted; // stopped: nothing is written
        out.append(*readable ? texts::kCheckReadable : texts::kCheckUnreadable);
        if (!*readable)
            ++unreadable;
    }
    if (files.isEmpty())
        out.append(texts::kCheckNoPages.arg(QDir::toNativeSeparators(folder)));

    out.append(QString());
    int unreadablePages = 0;
    for (const KindInfo& kind : kKinds) {
        const auto [read, unreadable] = counts[kind.kind];
        out.append(texts::kCheckSummary.arg(kind.name, QString::fromUtf16(kind.prefix)).arg(read).arg(unreadable));
        unreadablePages += unreadable;
    }
    if (skipped > 0)
        out.append(texts::kCheckSkippedCount.arg(skipped));

    // All lines are joined with one final newline and written as UTF-8 in a single write.
    const QByteArray bytes = (out.join(u'\n') + u'\n').toUtf8();
    // A short write or a failed flush is reported on the status lines and returns
    // kExitProbeFailed, whatever the pages gave.
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) || std::fflush(stdout) != 0) {
        status.line(texts::kCliStdoutFailed);
        return kExitProbeFailed;
    }
    // Skipped files do not change the status; only unreadable pages give kExitPagesFailed.
    return unreadablePages > 0 ? kExitPagesFailed : kExitDone;
}

} // namespace corvane
