#pragma once

namespace corvane {

class PortalPages;
class StatusLines;

// With --verbose, every change of the number of requests in flight is a line of its own.
void TellConnectionChanges(PortalPages& pages, StatusLines& status, bool verbose);

// A wait the portal asked for that holds every request back for more than kTellWaitsAboveMs is
// a line of its own, verbose or not: a run that stands still says why.
inline constexpr long long kTellWaitsAboveMs = 5000;
void TellPortalWaits(PortalPages& pages, StatusLines& status);

} // namespace corvane
