#include "portal/pattern_match.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QHash>

#include <algorithm>
#include <memory>

namespace corvane {
namespace {

// QString's UTF-16 goes to the 16-bit library as it is.
static_assert(sizeof(PCRE2_UCHAR) == sizeof(char16_t));

// QRegularExpression's options for CaseInsensitiveOption.
constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_CASELESS;

// Patterns kept compiled per thread; a program has a few dozen, a fuzzer endless ones.
constexpr qsizetype kKeptPatterns = 256;

struct FreeCode
{
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct FreeMatchData
{
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

struct Compiled
{
    std::unique_ptr<pcre2_code, FreeCode> code; // null when the pattern does not compile
    std::unique_ptr<pcre2_match_data, FreeMatchData> data;
};

bool isLimit(int rc)
{
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT
           || rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_NOMEMORY;
}

MatchEnd endOf(int rc)
{
    if (rc == PCRE2_ERROR_NOMATCH)
        return MatchEnd::Finished;
    if (rc == PCRE2_ERROR_CALLOUT)
        return MatchEnd::Cancelled;
    // QRegularExpression reads a text that is not valid UTF-16 as matching nothing.
    if (rc >= PCRE2_ERROR_UTF16_ERR3 && rc <= PCRE2_ERROR_UTF16_ERR1)
        return MatchEnd::Finished;
    return MatchEnd::LimitExceeded; // a limit, or anything else that kept the engine from finishing
}

pcre2_code* Compile(const QString& pattern, uint32_t options)
{
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()), options, &error,
                         &errorOffset, nullptr);
}

uint32_t CaptureCount(const pcre2_code* code)
{
    uint32_t count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    return count;
}

struct Item
{
    qsizetype at = 0;
    qsizetype length = 0;
};

int NoteItem(pcre2_callout_enumerate_block* block, void* items)
{
    static_cast<QList<Item>*>(items)->append({qsizetype(block->pattern_position), qsizetype(block->next_item_length)});
    return 0;
}

// Where the text reads items in a way the places below cannot follow: quoted runs, comments,
// spaced-out patterns, conditions, verbs, recursion and callouts of its own.
bool PlacesFollowable(const QString& pattern)
{
    for (const char16_t* marker : {u"\\Q", u"\\E", u"\\g", u"(*", u"(?P>"}) {
        if (pattern.contains(QStringView(marker)))
            return false;
    }
    for (qsizetype at = pattern.indexOf(u"(?"); at >= 0; at = pattern.indexOf(u"(?", at + 1)) {
        qsizetype i = at + 2;
        if (i < pattern.size() && QStringView(u"C(#R&+-0123456789").contains(pattern.at(i)))
            return false;
        // Options set inline: x spaces the pattern out.
        while (i < pattern.size() && (pattern.at(i).isLetter() || pattern.at(i) == u'^' || pattern.at(i) == u'-')) {
            if (pattern.at(i) == u'x')
                return false;
            ++i;
        }
    }
    return true;
}

bool Repeated(const QString& pattern, const Item& item)
{
    const QChar last = item.length > 0 ? pattern.at(item.at + item.length - 1) : QChar();
    return last == u'*' || last == u'+' || last == u'?' || last == u'}';
}

// The pattern with a stop check only where the engine can go round without end: before the
// first item (each new starting place), at every group's edges and alternatives (each turn of a
// repeated group, each branch tried), and after every repeated item (each step back into a
// repeat goes forward through the item after it); for a straight pattern the first is enough.
// A check before every item costs a third of a page's search.
QString WithStopChecks(const QString& pattern, const pcre2_code* everyItem)
{
    QList<Item> items;
    pcre2_callout_enumerate(everyItem, &NoteItem, &items);
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.at < b.at; });
    items.erase(std::unique(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.at == b.at; }),
                items.end());
    if (items.isEmpty())
        return pattern;
    // One repeat of a single item and no alternatives: a starting place costs one pass over the
    // text at worst.
    qsizetype repeats = 0;
    bool branches = false;
    for (const Item& item : items) {
        const QChar first = item.length > 0 ? pattern.at(item.at) : QChar();
        repeats += Repeated(pattern, item) ? (first == u')' ? 2 : 1) : 0;
        branches = branches || first == u'|';
    }
    const bool straight = repeats <= 1 && !branches;
    QList<qsizetype> places;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const QChar first = item.length > 0 ? pattern.at(item.at) : QChar();
        const bool keep = i == 0
                          || (!straight
                              && (first == u'(' || first == u')' || first == u'|' || Repeated(pattern, items[i - 1])));
        if (keep)
            places.append(item.at);
    }
    QString out = pattern;
    for (auto it = places.crbegin(); it != places.crend(); ++it)
        out.insert(*it, QLatin1String("(?C)"));
    return out;
}

// The pattern compiled to call Engine::callout as it searches, or null.
pcre2_code* CompileWatched(const QString& pattern)
{
    pcre2_code* everyItem = Compile(pattern, kCompileOptions | PCRE2_AUTO_CALLOUT);
    if (!everyItem || !PlacesFollowable(pattern))
        return everyItem;
    pcre2_code* fewer = Compile(WithStopChecks(pattern, everyItem), kCompileOptions);
    if (!fewer || CaptureCount(fewer) != CaptureCount(everyItem)) {
        pcre2_code_free(fewer);
        return everyItem;
    }
    pcre2_code_free(everyItem);
    return fewer;
}

// What one thread searches with.
class Engine
{
public:
    Engine()
        : m_context(pcre2_match_context_create(nullptr))
        , m_stack(pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr))
    {
        pcre2_set_match_limit(m_context, kMatchStepLimit);
        pcre2_jit_stack_assign(m_context, nullptr, m_stack);
        pcre2_set_callout(m_context, &Engine::callout, this);
    }
    ~Engine()
    {
        pcre2_jit_stack_free(m_stack);
        pcre2_match_context_free(m_context);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Captures search(const QString& text, const QString& pattern, const std::atomic<bool>* keepRunning, bool all);

private:
    // Called at the pattern's stop checks: a stop is seen within a few steps.
    static int callout(pcre2_callout_block*, void* data)
    {
        const std::atomic<bool>* keepRunning = static_cast<Engine*>(data)->m_keepRunning;
        return keepRunning && !keepRunning->load(std::memory_order_relaxed) ? PCRE2_ERROR_CALLOUT : 0;
    }

    std::shared_ptr<const Compiled> compiled(const QString& pattern);
    int match(const Compiled& compiled, const QString& text, PCRE2_SIZE offset, uint32_t options);

    pcre2_match_context* m_context;
    pcre2_jit_stack* m_stack;
    QHash<QString, std::shared_ptr<const Compiled>> m_patterns;
    const std::atomic<bool>* m_keepRunning = nullptr;
};

std::shared_ptr<const Compiled> Engine::compiled(const QString& pattern)
{
    if (const auto it = m_patterns.constFind(pattern); it != m_patterns.constEnd())
        return *it;
    if (m_patterns.size() >= kKeptPatterns)
        m_patterns.clear();
    auto compiled = std::make_shared<Compiled>();
    pcre2_code* code = CompileWatched(pattern);
    // A pattern too large to take its callouts still reads pages, only without watching for a stop.
    if (!code)
        code = Compile(pattern, kCompileOptions);
    if (code) {
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE); // without it pcre2_match interprets
        compiled->code.reset(code);
        compiled->data.reset(pcre2_match_data_create_from_pattern(code, nullptr));
        if (!compiled->data)
            compiled->code.reset();
    }
    m_patterns.insert(pattern, compiled);
    return compiled;
}

int Engine::match(const Compiled& compiled, const QString& text, PCRE2_SIZE offset, uint32_t options)
{
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.utf16());
    const auto length = PCRE2_SIZE(text.size());
    const int rc = pcre2_match(compiled.code.get(), subject, length, offset, options, compiled.data.get(), m_context);
    if (!isLimit(rc))
        return rc;
    // The JIT tries every place, while the interpreter can first prove that none of them can
    // match (a code unit every match needs is missing further on): that answer stands. Allowed
    // a single step at each place, the interpreter settles nothing else.
    pcre2_set_match_limit(m_context, 1);
    const int settled = pcre2_match(compiled.code.get(), subject, length, offset, options | PCRE2_NO_JIT,
                                    compiled.data.get(), m_context);
    pcre2_set_match_limit(m_context, kMatchStepLimit);
    return isLimit(settled) ? rc : settled;
}

Captures Engine::search(const QString& text, const QString& pattern, const std::atomic<bool>* keepRunning, bool all)
{
    Captures out;
    const std::shared_ptr<const Compiled> compiledPattern = compiled(pattern);
    if (!compiledPattern->code)
        return out;
    m_keepRunning = keepRunning;
    const auto length = PCRE2_SIZE(text.size());
    PCRE2_SIZE offset = 0;
    bool previousEmpty = false;
    uint32_t checked = 0; // the first search checks the text's UTF-16, as QRegularExpression's does
    for (;;) {
        int rc = 0;
        if (!previousEmpty) {
            rc = match(*compiledPattern, text, offset, checked);
        } else {
            // After an empty match, as QRegularExpression goes on: a non-empty match at the same
            // place, else a search from the next character.
            rc = match(*compiledPattern, text, offset, checked | PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED);
            if (rc == PCRE2_ERROR_NOMATCH) {
                ++offset;
                if (offset < length && text.at(qsizetype(offset)).isLowSurrogate())
                    ++offset;
                if (offset > length)
                    break;
                rc = match(*compiledPattern, text, offset, checked);
            }
        }
        checked = PCRE2_NO_UTF_CHECK;
        if (rc < 0) {
            out.end = endOf(rc);
            break;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(compiledPattern->data.get());
        QString capture; // null when the first group took no part, as QRegularExpressionMatch::captured gives it
        if (rc > 1 && ovector[2] != PCRE2_UNSET)
            capture = text.mid(qsizetype(ovector[2]), qsizetype(ovector[3] - ovector[2]));
        out.values.append(capture);
        if (!all)
            break;
        previousEmpty = ovector[0] == ovector[1];
        offset = ovector[1];
    }
    m_keepRunning = nullptr;
    return out;
}

Engine& engine()
{
    thread_local Engine perThread;
    return perThread;
}

} // namespace

PatternProblem CheckPattern(const QString& pattern)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
                                     kCompileOptions, &error, &offset, nullptr);
    if (code) {
        pcre2_code_free(code);
        return {};
    }
    PCRE2_UCHAR message[256];
    const int length = pcre2_get_error_message(error, message, sizeof message / sizeof *message);
    return {QString::fromUtf16(reinterpret_cast<const char16_t*>(message), std::max(length, 0)), int(offset)};
}

Captures CaptureAll(const QString& text, const QString& pattern, const std::atomic<bool>* keepRunning)
{
    return engine().search(text, pattern, keepRunning, true);
}

Captures CaptureFirst(const QString& text, const QString& pattern, const std::atomic<bool>* keepRunning)
{
    return engine().search(text, pattern, keepRunning, false);
}

} // namespace corvane
