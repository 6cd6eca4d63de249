#pragma once

#include "journal/journal_types.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace corvane {

// A row is committed no later than this after it was handed over.
inline constexpr int kJournalCommitIntervalMs = 500;

// Writes one run's progress into the journal on a thread of its own, so that neither the
// window nor the run waits for the disk. Writes are gathered and committed together, at most
// kJournalCommitIntervalMs after the oldest of them, as soon as a fast run has handed over a
// batch of them, and at once when asked (commitSoon) and at the end. A busy journal is waited for once per commit (see
// kJournalBusyTimeoutMs); after the open, a write or a sync fails, the recorder reports it once
// and records nothing more: the run goes on without its journal.
class RunRecorder
{
public:
    // onFailure runs on the recorder's thread, at most once. While *stop is true, waits for a
    // busy journal end at once. commitInterval stands for kJournalCommitIntervalMs; clock stamps
    // the run's end (see Journal).
    RunRecorder(const QString& journalPath, qint64 runId, std::function<void(const QString&)> onFailure = {},
                const std::atomic<bool>* stop = nullptr,
                std::chrono::milliseconds commitInterval = std::chrono::milliseconds(kJournalCommitIntervalMs),
                JournalClock clock = {});
    ~RunRecorder(); // writes what is pending
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // The page with the run's failed fetches as they stand after reading it, in one commit.
    void pageRead(const ListedPage& page, int failedPages);
    void rowAdded(const CollectedRow& row);
    void failedPagesChanged(int failedPages);
    void companySkipped(const JournalPosition& position);
    // Commits what is pending now, without waiting for it.
    void commitSoon();
    // Commits what is pending; returns when it is on disk (or failed), which secures the commits
    // before it too. With nothing pending it returns at once.
    bool flush();
    // Commits what is pending and sets the run's status; returns when it is on disk (or failed).
    bool finish(RunStatus status);
    bool failed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane
