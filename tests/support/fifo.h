#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvane::testing {

// A FIFO where a program expects a file. A reader that waits in open() for a writer is let go
// by release(), so a test of a program that should have refused the FIFO fails instead of
// hanging.
class Fifo
{
public:
    explicit Fifo(const QString& path);
    bool made() const { return m_made; }
    QString path() const { return m_path; }
    // A writer opens and closes at once: a reader waiting in open() goes on and reads nothing.
    // True when a reader had it open.
    bool release() const;

private:
    QString m_path;
    bool m_made = false;
};

// Releases the FIFO if the scope is still running after `patience`, and says so: for code that
// runs in the test's own process.
class ReleaseWhenStuck
{
public:
    ReleaseWhenStuck(const Fifo& fifo, std::chrono::seconds patience);
    ~ReleaseWhenStuck();
    bool stuck() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_stuck = false;
    std::thread m_watcher;
};

} // namespace corvane::testing
