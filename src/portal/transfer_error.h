#pragma once

namespace corvane {

// Why a fetch failed, as a kind each front end can put into words; the transfer's own text
// (libcurl's, in English) is kept beside it for the verbose output.
enum class TransferError {
    None,
    Refused,      // no connection: the portal or the proxy refused it, or the network is down
    TimedOut,     // no answer or no data in time, a trickle, or still running at the total limit
    HostNotFound, // the host name did not resolve
    Reset,        // the connection broke off before the whole answer came
    ProxyFailed,  // the proxy's name did not resolve, or it would not pass the request on
    TooLarge,     // the body went past the cap
    HttpStatus,   // an answer, but with a status that is not the page asked for
    Other,
    SearchTooLong, // the search's address is longer than libcurl takes: nothing was sent
    MatchLimit,   // the page came, but a pattern of the page rules gave up on it (the engine's limit)
};

} // namespace corvane
