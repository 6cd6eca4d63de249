#pragma once

// A journal as a long-used program leaves it, made fast for the benchmarks: RUNS completed
// runs of ROWS companies each (30 to a page), numbered and filled like the portal's.

#include <QString>

namespace corvane::bench {

// False, with the reason on standard error, when the journal cannot be made.
bool MakeLargeJournal(const QString& path, int runs, int rows);

} // namespace corvane::bench
