#include "journal/run_recorder.h"

#include "journal/journal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace corvane {

using Clock = std::chrono::steady_clock;
using Write = std::function<bool(Journal&, qint64 runId)>;

// A fast run hands over this many writes well within an interval: they are committed then, on
// disk, so that the run's end has only its last few left to write and wait for.
constexpr std::size_t kBatchWrites = 256;
// How far the writer gives way to the run (a priority cannot be raised again without rights).
constexpr int kBackgroundNice = 10;

struct RunRecorder::Impl
{
    QString path;
    qint64 runId = 0;
    const std::atomic<bool>* stop = nullptr;
    std::function<void(const QString&)> onFailure;
    std::chrono::milliseconds interval{kJournalCommitIntervalMs};
    JournalClock clock;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<Write> pending;
    Clock::time_point oldest;
    quint64 queued = 0;    // writes handed over so far
    quint64 written = 0;   // writes committed (or dropped after a failure)
    quint64 urgentUpTo = 0; // commit at once up to here
    quint64 durableUpTo = 0; // and on disk, for someone waiting
    // A commit waits for the disk when someone waits for it, or when the last one that did is an
    // interval old; the others only reach the system.
    Clock::time_point lastOnDisk = Clock::now();
    bool unsynced = false;
    bool stopping = false;
    std::atomic<bool> broken{false};
    std::thread thread;

    void add(Write write)
    {
        if (broken)
            return;
        std::lock_guard lock(mutex);
        const bool first = pending.empty();
        if (first)
            oldest = Clock::now();
        pending.push_back(std::move(write));
        ++queued;
        // The writer sleeps until the oldest write is due or a batch is full; others need not wake it.
        if (first || pending.size() == kBatchWrites)
            wake.notify_all();
    }

    void loop()
    {
        setNice(kBackgroundNice);
        Journal journal(clock);
        journal.setStopFlag(stop);
        // Opened at once, while the run reads its first pages, rather than with the first commit.
        const bool opened = journal.open(path);
        if (!opened)
            fail(journal.error());
        std::unique_lock lock(mutex);
        for (;;) {
            const auto syncDue = lastOnDisk + interval;
            if (unsynced && !broken && !wake.wait_until(lock, syncDue, [&] { return !pending.empty() || stopping; })) {
                lock.unlock();
                sync(journal);
                lock.lock();
                continue;
            }
            wake.wait(lock, [&] { return !pending.empty() || stopping; });
            if (pending.empty() && stopping) {
                if (unsynced && !broken) {
                    lock.unlock();
                    sync(journal);
                }
                return;
            }
            const auto deadline = oldest + interval;
            wake.wait_until(lock, deadline,
                            [&] { return stopping || urgentUpTo > written || pending.size() >= kBatchWrites; });
            std::deque<Write> batch;
            batch.swap(pending);
            const quint64 upTo = queued;
            const bool forSomeoneWaiting = durableUpTo > written;
            const bool full = batch.size() >= kBatchWrites;
            lock.unlock();

            if (!broken && opened) {
                const bool toDisk = forSomeoneWaiting || full || Clock::now() - lastOnDisk >= interval;
                journal.setDurable(toDisk);
                if (!apply(journal, batch))
                    fail(journal.error());
                else if (toDisk)
                    onDisk();
                else
                    unsynced = true;
            }

            lock.lock();
            written = upTo;
            done.notify_all();
        }
    }

    // Background work gives way to the run it records when both want the processor; on Linux a
    // thread has a priority of its own. Elsewhere it keeps the program's.
    static void setNice(int nice)
    {
#ifdef Q_OS_LINUX
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), nice);
#else
        Q_UNUSED(nice);
#endif
    }

    void onDisk()
    {
        lastOnDisk = Clock::now();
        unsynced = false;
    }

    // After a failure nothing more is written, waited for or told.
    void fail(const QString& reason)
    {
        broken = true;
        unsynced = false;
        if (onFailure)
            onFailure(reason);
    }

    // Puts the commits that only reached the system on disk: a durable commit of a real change
    // waits for the write-ahead log to reach the disk, and with it everything before.
    void sync(Journal& journal)
    {
        if (broken)
            return;
        journal.setDurable(true);
        if (journal.begin() && journal.touchRun(runId) && journal.commit()) {
            onDisk();
            return;
        }
        journal.rollback();
        fail(journal.error());
    }

    bool apply(Journal& journal, const std::deque<Write>& batch)
    {
        JournalTransaction transaction(journal);
        if (!transaction.begun())
            return false;
        for (const Write& write : batch) {
            if (!write(journal, runId))
                return false;
        }
        return transaction.commit();
    }

    // Asks for a commit of everything handed over so far; optionally waits for it.
    void flush(bool wait)
    {
        std::unique_lock lock(mutex);
        const quint64 target = queued;
        urgentUpTo = target;
        if (wait)
            durableUpTo = target;
        wake.notify_all();
        if (wait)
            done.wait(lock, [&] { return written >= target; });
    }
};

RunRecorder::RunRecorder(const QString& journalPath, qint64 runId, std::function<void(const QString&)> onFailure,
                         const std::atomic<bool>* stop, std::chrono::milliseconds commitInterval, JournalClock clock)
    : d(std::make_unique<Impl>())
{
    d->path = journalPath;
    d->runId = runId;
    d->stop = stop;
    d->onFailure = std::move(onFailure);
    d->interval = commitInterval;
    d->clock = std::move(clock);
    d->thread = std::thread([this] { d->loop(); });
}

RunRecorder::~RunRecorder()
{
    d->flush(true);
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
        d->wake.notify_all();
    }
    d->thread.join();
}

void RunRecorder::pageRead(const ListedPage& page, int failedPages)
{
    d->add([page, failedPages](Journal& j, qint64 id) {
        return j.putPage(id, page) && j.setFailedPages(id, failedPages);
    });
}

void RunRecorder::rowAdded(const CollectedRow& row)
{
    d->add([row](Journal& j, qint64 id) { return j.putRow(id, row); });
}

void RunRecorder::failedPagesChanged(int failedPages)
{
    d->add([failedPages](Journal& j, qint64 id) { return j.setFailedPages(id, failedPages); });
}

void RunRecorder::companySkipped(const JournalPosition& position)
{
    d->add([position](Journal& j, qint64 id) { return j.putSkipped(id, position); });
}

void RunRecorder::commitSoon()
{
    d->flush(false);
}

bool RunRecorder::flush()
{
    d->flush(true);
    return !d->broken;
}

bool RunRecorder::finish(RunStatus status)
{
    d->add([status](Journal& j, qint64 id) { return j.setStatus(id, status); });
    d->flush(true);
    return !d->broken;
}

bool RunRecorder::failed() const
{
    return d->broken;
}

} // namespace corvane
