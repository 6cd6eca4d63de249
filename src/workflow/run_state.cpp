/*
 * Turns a company count into whole minutes, at a per-company rate set by whether introductions are
 * collected.
 */
#include "workflow/run_state.h"

#include <cmath>

namespace corvane {

int EstimateMinutes(int companies, bool introductionsWanted)
{
    const double secondsPerCompany = introductionsWanted ? 1.437 : 1.016;
    return static_cast<int>(std::floor(companies * secondsPerCompany / 60.0));
}

} // namespace corvane
