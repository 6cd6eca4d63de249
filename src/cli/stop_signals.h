#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace corvane {

// SIGINT and SIGTERM turned into a call on an ordinary thread: the signals are blocked and a
// watcher thread takes them with sigwait, so onStop may lock, allocate and call into libcurl.
// Block() must run in main() before any other thread exists, so every thread inherits the mask.
// On Windows, Ctrl+C, Ctrl+Break and closing the console come through SetConsoleCtrlHandler,
// whose handler already runs on a thread of its own.
class StopSignals
{
public:
    static void Block();

    explicit StopSignals(std::function<void()> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool stopped() const { return m_stopped.load(); }
    // True once a signal came; for waits that end early on one.
    const std::atomic<bool>* flag() const { return &m_stopped; }

private:
    void watch();

    std::function<void()> m_onStop;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_quit{false};
    std::thread m_watcher;
};

} // namespace corvane
