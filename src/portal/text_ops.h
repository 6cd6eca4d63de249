#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

enum class CleaningStep;
struct PageRules;

// Removes the six ASCII whitespace characters (space, \t, \n, \v, \f, \r) and nothing else:
// U+00A0, U+3000 and the entity text "&nbsp;" stay.
QString StrReplace(const QString& s);

// Removes every "<script ... </script>" block, any letter case.
QString delscript(const QString& myString);

// Removes tags, then turns "&quot;" into U+201C and removes "&nbsp;" (both case-sensitive).
QString delhtml(const QString& myString);

// First capture group of every non-overlapping case-insensitive match, in page order;
// the single element "0" when nothing matches (or the engine cannot finish a match).
// Compiled patterns are cached, so callers pass the same pattern text freely. Readers that must
// tell a pattern that gave up from one that found nothing use CaptureAll (pattern_match.h).
QStringList getstr(const QString& s, const QString& pattern);

// Whether the pattern matches anywhere in s: getstr's "0" cannot tell a miss from a capture of "0".
bool Matches(const QString& s, const QString& pattern);

// Applies a field rule's cleaning steps to a captured value, with the fixed texts of rules; name
// is the company's, for the lead sentence.
QString CleanField(QString value, const QList<CleaningStep>& steps, const PageRules& rules, const QString& name);

} // namespace corvane
