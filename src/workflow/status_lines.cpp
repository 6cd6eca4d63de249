/*
 * Builds the status lines the probe and the run show by joining the fixed texts with numbers. The
 * run's start and per-company lines append a time estimate from EstimateMinutes, and the
 * per-company and completion lines pass through withFailedPages, which adds the failed-page count
 * only when there is one.
 */
#include "workflow/status_lines.h"

#include "workflow/texts.h"

#include <cmath>

namespace corvane {

int EstimateMinutes(int companies, bool introductionsWanted)
{
    // Example: 100 companies with introductions give 143.7 seconds, 2.395 minutes, floored to 2;
    // without them 101.6 seconds floors to 1. A negative count floors away from zero, so -10 gives
    // -1.
    const double secondsPerCompany = introductionsWanted ? 1.437 : 1.016;
    return static_cast<int>(std::floor(companies * secondsPerCompany / 60.0));
}

QString ProbeFoundLine(int count, int minutes)
{
    return texts::kFoundBefore + QString::number(count) + texts::kFoundMiddle + QString::number(minutes)
           + texts::kFoundAfter;
}

QString RunStartLine(int remaining, bool introductionsWanted)
{
    return texts::kRunStart + QString::number(remaining)
           + (introductionsWanted ? texts::kRunStartWithIntro : texts::kRunStartWithoutIntro)
           + QString::number(EstimateMinutes(remaining, introductionsWanted)) + texts::kMinutes;
}

namespace {

QString withFailedPages(QString line, int failedPages)
{
    // Zero or a negative count leaves the line unchanged, so a run without failures shows no
    // failed-page part.
    if (failedPages > 0)
        line += texts::kFailedPages + QString::number(failedPages);
    return line;
}

} // namespace

QString RunCompanyLine(int remaining, bool introductionsWanted, int failedPages)
{
    return withFailedPages(texts::kRemaining + QString::number(remaining) + texts::kTimeNeeded
                               + QString::number(EstimateMinutes(remaining, introductionsWanted)) + texts::kMinutes,
                           failedPages);
}

QString RunCompletionLine(int companies, int failedPages)
{
    return withFailedPages(texts::kDone + QString::number(companies), failedPages);
}

QString OnlyNewCompletionLine(int companies, int passedOver, int failedPages)
{
    // Each arg call fills the lowest-numbered placeholder still left, so companies goes into %1
    // and passedOver into %2.
    return withFailedPages(texts::kDoneNew.arg(companies).arg(passedOver), failedPages);
}

} // namespace corvane
