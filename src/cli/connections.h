#pragma once

namespace corvane {

class PortalPages;
class StatusLines;

// With --verbose, every change of the number of requests in flight is a line of its own.
void TellConnectionChanges(PortalPages& pages, StatusLines& status, bool verbose);

} // namespace corvane
