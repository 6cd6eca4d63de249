#pragma once

#include <QString>

namespace corvane {

// The status lines the probe and the run show, built from the texts in texts.h.

// Whole minutes a number of companies is expected to take (floored; negative counts too).
int EstimateMinutes(int companies, bool introductionsWanted);

QString ProbeFoundLine(int count, int minutes);
QString RunStartLine(int remaining, bool introductionsWanted);
// Failures show as they happen: the line gains the failed-page count once it is above 0.
QString RunCompanyLine(int remaining, bool introductionsWanted, int failedPages = 0);
QString RunCompletionLine(int companies, int failedPages);
// A run that passed over the companies collected before: the new ones, and how many it passed over.
QString OnlyNewCompletionLine(int companies, int passedOver, int failedPages);

} // namespace corvane
