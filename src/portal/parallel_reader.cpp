#include "portal/parallel_reader.h"

#include "portal/fetch_limit.h"
#include "portal/page_assembly.h"
#include "portal/transfer_attempt.h"
#include "portal/transfer_clock.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

namespace corvane {

using namespace transfer_detail;

namespace {

using Millis = std::chrono::milliseconds;

qint64 msUntil(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration_cast<Millis>(to - from).count();
}

} // namespace

struct ParallelPageReader::Impl
{
    // One page: queued, then on the multi handle, maybe queued again for a re-issue, then done.
    struct Job
    {
        enum class State { Queued, Running, Done };
        QString url;
        QByteArray bytes;
        std::unique_ptr<PageAssembly> assembly;
        TransferResult result;
        Attempt attempt;
        int attemptNo = 0; // the attempt under way or next, from 0
        State state = State::Queued;
        SteadyClock::time_point notBefore{};
        SteadyClock::time_point started{};
        SteadyClock::time_point sentAt{}; // started, on the reader's clock
        EasyHandle easy; // while running
        PageResult page; // once done
        ArrivalFn arrived; // told once done, unless cancelled
    };

    TransferSettings settings;
    std::shared_ptr<TransferClock> clock;
    FetchLimit limit;
    LimitChangeFn observer;
    PortalWaitFn waitObserver;
    bool holdTold = false; // a hold was told and its end not yet
    MultiHandle multi;
    std::vector<EasyHandle> spare; // reused: their connections stay in the multi handle's cache
    std::deque<std::unique_ptr<Job>> jobs; // in the order they will be asked for
    int running = 0;
    std::atomic<bool> cancelled{false};
    // Time the clock said passed in waits that took no real time (a test's clock).
    SteadyClock::duration skipped{};

    Impl(int maximum, TransferSettings s, std::shared_ptr<TransferClock> c)
        : settings(std::move(s))
        , clock(c ? std::move(c) : std::make_shared<SystemTransferClock>())
        , limit(std::clamp(maximum, 1, kMaxConnections))
    {
        GlobalInit();
        multi.reset(curl_multi_init());
        if (multi) {
            // Only a backstop: jobs are started no faster than the limit allows, so none waits
            // inside libcurl, where its idle timer would run.
            curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, long(kMaxConnections));
            // libcurl keeps four idle connections per easy handle added; with few in flight
            // (a page's end, a halved number) it would close the others and open new ones.
            curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, long(limit.maximum()));
        }
        limit.onChange = [this](int from, int to, const QString& why) {
            if (observer)
                observer(from, to, why);
        };
    }

    ~Impl() { dropAll(); }

    SteadyClock::time_point now() const { return SteadyClock::now() + skipped; }

    Job& add(const QString& url, bool front)
    {
        auto job = std::make_unique<Job>();
        job->url = url;
        Job& added = *job;
        if (front)
            jobs.push_front(std::move(job));
        else
            jobs.push_back(std::move(job));
        if (!IsHttpUrl(url)) {
            added.state = Job::State::Done; // nothing is sent: an empty page, as one at a time
        } else if (!multi) {
            added.state = Job::State::Done;
            added.page.failed = true;
            added.page.error = QStringLiteral("libcurl could not be initialised");
            added.page.errorKind = TransferError::Other;
        } else {
            added.bytes = url.toUtf8();
            added.assembly = std::make_unique<PageAssembly>();
        }
        return added;
    }

    void start(Job& job)
    {
        job.state = Job::State::Running;
        ++running;
        job.started = SteadyClock::now();
        job.sentAt = now();
        if (!spare.empty()) {
            job.easy = std::move(spare.back());
            spare.pop_back();
        } else {
            job.easy.reset(curl_easy_init());
        }
        // An attempt that cannot even start ends as a failed one, with its re-issues.
        Outcome failed;
        if (!job.easy) {
            failed.addError = QStringLiteral("libcurl could not make a handle");
            finishAttempt(job, failed);
            return;
        }
        job.attempt.cancelled = &cancelled;
        job.attempt.hooks = &job.assembly->hooks();
        job.attempt.result = &job.result;
        BeginAttempt(job.easy.get(), job.bytes, settings, job.attempt);
        curl_easy_setopt(job.easy.get(), CURLOPT_PRIVATE, &job);
        if (const CURLMcode added = curl_multi_add_handle(multi.get(), job.easy.get()); added != CURLM_OK) {
            failed.addError = QString::fromUtf8(curl_multi_strerror(added));
            finishAttempt(job, failed);
        }
    }

    // Starts what the limit allows: jobs in order, none before its re-issue time or while the
    // portal asked for a pause.
    void startJobs()
    {
        const SteadyClock::time_point at = now();
        if (at < limit.pausedUntil())
            return;
        if (holdTold) {
            holdTold = false;
            if (waitObserver)
                waitObserver(0);
        }
        for (auto& job : jobs) {
            if (running >= limit.current() || cancelled.load())
                return;
            if (job->state == Job::State::Queued && job->notBefore <= at)
                start(*job);
        }
    }

    // Takes a running job off the multi handle, its easy handle back to the spares.
    void takeOff(Job& job)
    {
        if (job.state != Job::State::Running)
            return;
        curl_multi_remove_handle(multi.get(), job.easy.get());
        spare.push_back(std::move(job.easy));
        --running;
    }

    void finishAttempt(Job& job, Outcome outcome)
    {
        --running;
        const bool onMulti = outcome.addError.isEmpty();
        if (job.easy && onMulti) {
            curl_multi_remove_handle(multi.get(), job.easy.get());
            AfterAttempt(job.easy.get(), outcome, job.attempt);
        }
        curl_off_t total = 0;
        curl_off_t pretransfer = 0;
        if (job.easy) {
            curl_easy_getinfo(job.easy.get(), CURLINFO_TOTAL_TIME_T, &total);
            curl_easy_getinfo(job.easy.get(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
            spare.push_back(std::move(job.easy));
        }
        const AttemptEnd end = Classify(outcome, job.result, settings, cancelled.load());
        if (end == AttemptEnd::Cancelled || cancelled.load()) {
            done(job, TransferStatus::Cancelled);
            return;
        }

        const int retryAfter = RetryAfterMs(job.result.headerBlock, clock->nowUtc());
        const int wait = ReissueWaitMs(settings, job.attemptNo, retryAfter);
        AnswerSeen answer;
        answer.httpStatus = outcome.finished && outcome.code == CURLE_OK ? job.result.httpStatus : 0;
        answer.retryAfterMs = answer.httpStatus != 0 ? retryAfter : -1;
        const bool reissued = end == AttemptEnd::Retry && job.attemptNo < settings.retries;
        answer.reissueWaitMs = reissued ? wait : 0;
        answer.answerMs = double(std::max<curl_off_t>(0, total - pretransfer)) / 1000.0;
        answer.sentAt = job.sentAt;
        const SteadyClock::time_point heldUntil = limit.pausedUntil();
        const SteadyClock::time_point at = now();
        limit.answered(answer, at);
        if (limit.pausedUntil() > heldUntil && limit.pausedUntil() > at) {
            holdTold = true;
            if (waitObserver)
                waitObserver(msUntil(at, limit.pausedUntil()));
        }

        if (end == AttemptEnd::Done) {
            done(job, TransferStatus::Completed);
        } else if (end == AttemptEnd::GiveUp || job.attemptNo >= settings.retries) {
            done(job, TransferStatus::Failed);
        } else {
            ++job.attemptNo;
            job.notBefore = now() + Millis(wait);
            job.state = Job::State::Queued;
        }
    }

    void done(Job& job, TransferStatus status)
    {
        job.result.status = status;
        job.state = Job::State::Done;
        if (job.assembly) {
            job.page = job.assembly->finish(job.result);
            job.assembly.reset();
        }
        if (status == TransferStatus::Cancelled)
            job.page.cancelled = true;
    }

    void cancelAll()
    {
        for (auto& job : jobs) {
            takeOff(*job);
            if (job->state != Job::State::Done)
                done(*job, TransferStatus::Cancelled);
        }
    }

    void timeOut(SteadyClock::time_point at)
    {
        for (auto& job : jobs) {
            if (job->state != Job::State::Running)
                continue;
            Outcome outcome;
            if (msUntil(job->attempt.lastActivity, at) >= settings.idleTimeoutMs)
                outcome.idleTimeout = true;
            else if (msUntil(job->started, at) >= settings.totalTimeoutMs)
                outcome.totalLimit = true;
            else
                continue;
            finishAttempt(*job, outcome);
        }
    }

    // How long the loop may sleep: until the next deadline of a running job, the next job that
    // may start, or a second at most.
    qint64 sleepMs(SteadyClock::time_point realNow) const
    {
        qint64 ms = 1000;
        for (const auto& job : jobs) {
            if (job->state != Job::State::Running)
                continue;
            ms = std::min({ms, settings.idleTimeoutMs - msUntil(job->attempt.lastActivity, realNow),
                           settings.totalTimeoutMs - msUntil(job->started, realNow)});
        }
        if (running < limit.current()) {
            const SteadyClock::time_point at = now();
            for (const auto& job : jobs) {
                if (job->state == Job::State::Queued)
                    ms = std::min(ms, msUntil(at, std::max(job->notBefore, limit.pausedUntil())));
            }
        }
        return std::max<qint64>(ms, 0);
    }

    // Drives the transfers until `wanted` is done.
    void pump(Job& wanted)
    {
        while (wanted.state != Job::State::Done) {
            if (cancelled.load()) {
                cancelAll();
                return;
            }
            startJobs();
            int stillRunning = 0;
            curl_multi_perform(multi.get(), &stillRunning);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                Job* job = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&job));
                Outcome outcome;
                outcome.finished = true;
                outcome.code = msg->data.result;
                if (job && job->state == Job::State::Running)
                    finishAttempt(*job, outcome);
            }
            const SteadyClock::time_point realNow = SteadyClock::now();
            timeOut(realNow);
            tellArrivals();
            if (cancelled.load())
                continue;
            if (wanted.state == Job::State::Done) {
                // The places the finished ones left are taken before the page is read, not after.
                startJobs();
                if (running > 0)
                    curl_multi_perform(multi.get(), &stillRunning);
                return;
            }
            startJobs();
            const qint64 ms = sleepMs(realNow);
            if (running > 0) {
                curl_multi_poll(multi.get(), nullptr, 0, int(std::max<qint64>(ms, 1)), nullptr);
            } else if (ms > 0) {
                // Nothing under way: the clock keeps the wait, so a cancel ends it at once.
                const SteadyClock::time_point before = SteadyClock::now();
                if (clock->waitFor(Millis(ms), cancelled)) {
                    const auto slept = SteadyClock::now() - before;
                    if (slept < Millis(ms))
                        skipped += Millis(ms) - slept;
                }
            }
        }
    }

    // Tells watchers of pages that arrived. Outside every walk over the jobs: a watcher may add.
    void tellArrivals()
    {
        for (;;) {
            auto ready = std::find_if(jobs.begin(), jobs.end(), [](const auto& job) {
                return job->arrived && job->state == Job::State::Done;
            });
            if (ready == jobs.end())
                return;
            Job& job = **ready;
            const ArrivalFn arrived = std::move(job.arrived);
            job.arrived = nullptr;
            if (!job.page.cancelled && !cancelled.load())
                arrived(job.page);
        }
    }

    void dropAll()
    {
        for (auto& job : jobs)
            takeOff(*job);
        jobs.clear();
    }
};

ParallelPageReader::ParallelPageReader(int maximum, TransferSettings settings, std::shared_ptr<TransferClock> clock)
    : d(std::make_unique<Impl>(maximum, std::move(settings), std::move(clock)))
{
}

ParallelPageReader::~ParallelPageReader() = default;

PageResult ParallelPageReader::FetchPage(const QString& url, const FetchProgressFn& progress)
{
    auto found = std::find_if(d->jobs.begin(), d->jobs.end(), [&](const auto& job) { return job->url == url; });
    Impl::Job* job = nullptr;
    if (found != d->jobs.end()) {
        job = found->get();
    } else {
        // Asked for without being announced: it goes first, with its progress told.
        job = &d->add(url, true);
        if (job->assembly && progress)
            job->assembly = std::make_unique<PageAssembly>(progress);
        if (d->cancelled.load() && job->state != Impl::Job::State::Done)
            d->done(*job, TransferStatus::Cancelled);
    }
    d->pump(*job);
    d->tellArrivals(); // the page asked for may be watched, and may have been done before
    PageResult page = std::move(job->page);
    const auto at = std::find_if(d->jobs.begin(), d->jobs.end(), [&](const auto& j) { return j.get() == job; });
    d->jobs.erase(at);
    return page;
}

void ParallelPageReader::Prefetch(const QStringList& urls)
{
    for (const QString& url : urls) {
        Impl::Job& job = d->add(url, false);
        if (d->cancelled.load() && job.state != Impl::Job::State::Done)
            d->done(job, TransferStatus::Cancelled);
    }
}

void ParallelPageReader::PrefetchWatching(const QStringList& urls, const QString& watched, ArrivalFn arrived)
{
    const qsizetype before = qsizetype(d->jobs.size());
    Prefetch(urls);
    for (auto job = d->jobs.begin() + before; job != d->jobs.end(); ++job) {
        if ((*job)->url == watched) {
            (*job)->arrived = std::move(arrived);
            return;
        }
    }
}

void ParallelPageReader::DropPrefetched()
{
    d->dropAll();
}

void ParallelPageReader::cancel()
{
    d->cancelled.store(true);
    d->clock->wake();
    if (d->multi)
        curl_multi_wakeup(d->multi.get());
}

void ParallelPageReader::reset()
{
    d->cancelled.store(false);
}

void ParallelPageReader::setLimitObserver(LimitChangeFn observer)
{
    d->observer = std::move(observer);
}

void ParallelPageReader::setWaitObserver(PortalWaitFn observer)
{
    d->waitObserver = std::move(observer);
}

} // namespace corvane
