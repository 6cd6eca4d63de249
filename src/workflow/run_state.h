#pragma once

#include <atomic>

namespace corvane {

// What the probe leaves for the run, and the flag that stops a run. Shared between the window
// (GUI thread) and the engine (worker thread).
struct RunState
{
    std::atomic<bool> keepRunning{false};
    std::atomic<int> remainingCount{0};
    std::atomic<int> pageLimit{0};
    std::atomic<int> count{0}; // what the probe found; a resumed run keeps its first probe's

};

} // namespace corvane
