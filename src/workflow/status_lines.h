#pragma once

#include <QString>

namespace corvane {

// The status lines the probe and the run show, built from the texts in texts.h.

// Whole minutes a number of companies is expected to take (floored; negative counts too).
int EstimateMinutes(int companies, bool introductionsWanted);

QString ProbeFoundLine(int count, int minutes);
QString RunStartLine(int remaining, bool introductionsWanted);
QString RunCompanyLine(int remaining, bool introductionsWanted);
QString RunCompletionLine(int companies, int failedPages);

} // namespace corvane
