#pragma once

#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace corvane {

// What one finished request told about the portal's load.
struct AnswerSeen
{
    int httpStatus = 0;      // 0: no answer (connection error, timeout)
    int retryAfterMs = -1;   // the answer's Retry-After; -1 when it had none
    // The wait before the request is issued again, as one connection would wait it (Retry-After
    // up to the transfer's cap, else the re-issue schedule); 0 when it will not be.
    int reissueWaitMs = 0;
    double answerMs = 0;     // from the request sent to the last byte
    std::chrono::steady_clock::time_point sentAt{}; // when the request went out
};

// How many requests may be in flight when several are allowed: it follows what the portal
// says. Starts at two, adds one after every 20 clean answers (a 200 without Retry-After), halves
// (rounded up) on a 429, a 503 or any Retry-After, and takes one off when answers grow twice as
// slow as at the start. Changes are 20 answers apart; a halving may follow a raise at once, since
// being turned away matters more. Climbing back to a number that was turned away takes twice as
// many clean answers each time, so a portal that takes two at most is not asked for three every
// 20 answers.
// A refusal that will be re-issued also holds every request back, for as long as one connection
// would wait before that re-issue: more connections must never make a run slower than one.
class FetchLimit
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kAnswersPerChange = 20;
    static constexpr int kMaxClimbAnswers = 640;

    explicit FetchLimit(int maximum);

    int current() const { return m_current; }
    int maximum() const { return m_maximum; }
    // No request, re-issues included, may be sent before this.
    Clock::time_point pausedUntil() const { return m_pausedUntil; }

    void answered(const AnswerSeen& answer, Clock::time_point now);

    // Told each change: the numbers before and after, and why, as a line for the user.
    std::function<void(int from, int to, const QString& why)> onChange;

private:
    void change(int to, const QString& why);
    bool spacedFromLastChange() const;
    int cleanAnswersToRaise() const;
    std::optional<double> recentMeanMs() const;

    int m_maximum;
    int m_current;
    qint64 m_answers = 0;
    qint64 m_lastChangeAt = -1;  // answer count at the last change; -1: none yet
    bool m_lastWasCut = false;   // the last change took the number down
    int m_cleanSinceChange = 0;
    int m_refusedAt = 0;        // the lowest number a refusal came at, since; 0: none yet
    int m_climbAnswers = kAnswersPerChange; // clean answers to climb back to it
    Clock::time_point m_pausedUntil{};
    std::optional<Clock::time_point> m_holdBegan; // when the last hold began; none yet
    // Answer times of clean answers: the run's first 20, and the last 20.
    std::deque<double> m_first;
    std::deque<double> m_recent;
};

} // namespace corvane
