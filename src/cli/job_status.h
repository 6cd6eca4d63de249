#pragma once

#include <QList>

namespace corvane {

// How one search of a job ended.
enum class SearchEnding {
    NotReached,    // the job stopped before it
    NothingFound,  // the probe found no company
    ProbeFailed,
    Collected,     // every page read
    PagesFailed,   // collected, with pages that still failed
    Stopped,       // a signal or an output that failed stopped it
    LayoutChanged, // the portal's pages no longer read as expected: the job stopped, resumable
};

// The job's exit status, the first that applies: 130 a signal, 5 a changed page layout, 1 every
// probe failed, 3 some page or probe failed, 0.
int JobExitStatus(bool signalled, const QList<SearchEnding>& endings);

} // namespace corvane
