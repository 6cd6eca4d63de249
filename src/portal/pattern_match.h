#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

namespace corvane {

// How a search of a text with a pattern ended.
enum class MatchEnd {
    Finished,      // every match was found; there may be none
    LimitExceeded, // the engine gave up at one place of the text: the pattern cannot be used there
    Cancelled,     // keepRunning was cleared while it searched
};

struct Captures
{
    QStringList values; // the first capture group of each match, in text order
    MatchEnd end = MatchEnd::Finished;
};

// The steps a pattern may take at one place of a text before the search gives up (PCRE2's own
// default, set here so that every build has the same): about a quarter of a second.
inline constexpr unsigned kMatchStepLimit = 10'000'000;

// The page patterns' search: PCRE2 as QRegularExpression compiles a pattern (UTF-16,
// case-insensitive, JIT), finding what its global match finds. A search that stops at the
// engine's limits says so instead of passing for "no match", and keepRunning, when given, is
// watched at every step: clearing it ends even a search that would take minutes within a
// millisecond or so. An invalid pattern finds nothing. Compiled patterns are kept per thread.
Captures CaptureAll(const QString& text, const QString& pattern, const std::atomic<bool>* keepRunning = nullptr);
// The same, stopping after the first match.
Captures CaptureFirst(const QString& text, const QString& pattern, const std::atomic<bool>* keepRunning = nullptr);

// Why PCRE2 refuses a pattern (its own words) and where, counted from 0; error is empty when the
// pattern compiles.
struct PatternProblem
{
    QString error;
    int offset = 0;
};
PatternProblem CheckPattern(const QString& pattern);

} // namespace corvane
