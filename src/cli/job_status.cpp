/*
 * Turns the endings of a job's searches into one exit status, checked in a fixed order of
 * precedence.
 */
#include "cli/job_status.h"

#include "cli/exit_status.h"

#include <algorithm>

namespace corvane {

int JobExitStatus(bool signalled, const QList<SearchEnding>& endings)
{
    auto any = [&](SearchEnding ending) { return endings.contains(ending); };
    if (signalled)
        return kExitInterrupted;
    if (any(SearchEnding::LayoutChanged))
        return kExitLayoutChanged;
    const bool probed = std::any_of(endings.begin(), endings.end(),
                                    [](SearchEnding ending) { return ending != SearchEnding::NotReached; });
    const bool allFailed = std::all_of(endings.begin(), endings.end(), [](SearchEnding ending) {
        return ending == SearchEnding::ProbeFailed || ending == SearchEnding::NotReached;
    });
    // Every search that was reached had a failed probe. For example, ProbeFailed then NotReached
    // gives kExitProbeFailed, while ProbeFailed then Collected gives kExitPagesFailed. An empty
    // list, or one where no search was reached, gives kExitDone.
    if (probed && allFailed)
        return kExitProbeFailed;
    if (any(SearchEnding::ProbeFailed) || any(SearchEnding::PagesFailed))
        return kExitPagesFailed;
    return kExitDone;
}

} // namespace corvane
