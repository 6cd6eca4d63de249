#include "portal/fetch_limit.h"

#include "portal/portal_texts.h"

#include <algorithm>
#include <numeric>

namespace corvane {
namespace {

double meanOf(const std::deque<double>& times)
{
    return std::accumulate(times.begin(), times.end(), 0.0) / double(times.size());
}

// Answer times under a millisecond are the clock's noise, not the portal's speed.
constexpr double kSmallestBaselineMs = 1.0;

} // namespace

FetchLimit::FetchLimit(int maximum)
    : m_maximum(std::max(1, maximum))
    , m_current(std::min(m_maximum, 2))
{
}

bool FetchLimit::spacedFromLastChange() const
{
    return m_lastChangeAt < 0 || m_answers - m_lastChangeAt >= kAnswersPerChange;
}

int FetchLimit::cleanAnswersToRaise() const
{
    return m_refusedAt > 0 && m_current + 1 >= m_refusedAt ? m_climbAnswers : kAnswersPerChange;
}

std::optional<double> FetchLimit::recentMeanMs() const
{
    if (m_first.size() < size_t(kAnswersPerChange) || m_recent.size() < size_t(kAnswersPerChange))
        return std::nullopt;
    return meanOf(m_recent);
}

void FetchLimit::change(int to, const QString& why)
{
    const int from = m_current;
    m_current = to;
    m_lastChangeAt = m_answers;
    m_lastWasCut = to < from;
    m_cleanSinceChange = 0;
    if (onChange)
        onChange(from, to, why);
}

void FetchLimit::answered(const AnswerSeen& answer, Clock::time_point now)
{
    if (m_maximum == 1)
        return; // one at a time keeps the plain re-issue rules only
    ++m_answers;

    const bool turnedAway = answer.httpStatus == 429 || answer.httpStatus == 503 || answer.retryAfterMs >= 0;
    if (turnedAway) {
        // A hold is as long as the refused request's own re-issue wait, so no longer than one
        // connection would wait; a page given up, or an answer such as a 200, holds nothing back.
        // Refusals of requests already out when the hold began are the same burst: they would
        // only chain hold after hold.
        const bool sameBurst = m_holdBegan && answer.sentAt < *m_holdBegan;
        if (answer.reissueWaitMs > 0 && !sameBurst) {
            m_holdBegan = now;
            m_pausedUntil = std::max(m_pausedUntil, now + std::chrono::milliseconds(answer.reissueWaitMs));
        }
        const QString said =
            answer.retryAfterMs >= 0
                ? texts::kLimitRefusedWithWait.arg(answer.httpStatus).arg(answer.retryAfterMs / 1000.0)
                : texts::kLimitRefused.arg(answer.httpStatus).arg(answer.reissueWaitMs / 1000.0);
        // One halving per 20 answers: a burst of refusals of the requests that were already
        // out is one signal, not several.
        // Half, rounded up: three in flight refused once go on with two, not one.
        if (m_current > 1 && (!m_lastWasCut || spacedFromLastChange())) {
            const int refused = m_current;
            m_climbAnswers = m_refusedAt > 0 && refused >= m_refusedAt
                                 ? std::min(m_climbAnswers * 2, int(kMaxClimbAnswers))
                                 : 2 * kAnswersPerChange;
            m_refusedAt = m_refusedAt > 0 ? std::min(m_refusedAt, refused) : refused;
            change((m_current + 1) / 2, said);
        }
        return;
    }
    if (answer.httpStatus != 200)
        return; // an error never raises the number, and a fast error page says nothing of speed

    ++m_cleanSinceChange;
    if (m_first.size() < size_t(kAnswersPerChange))
        m_first.push_back(answer.answerMs);
    m_recent.push_back(answer.answerMs);
    if (m_recent.size() > size_t(kAnswersPerChange))
        m_recent.pop_front();

    const std::optional<double> recent = recentMeanMs();
    const double baseline =
        m_first.size() == size_t(kAnswersPerChange) ? std::max(meanOf(m_first), kSmallestBaselineMs) : 0.0;
    const bool slow = recent && *recent > 2.0 * baseline;
    if (slow && m_current > 1 && spacedFromLastChange()) {
        change(m_current - 1, texts::kLimitSlower
                                  .arg(kAnswersPerChange)
                                  .arg(qRound64(*recent))
                                  .arg(qRound64(baseline)));
        return;
    }
    if (!slow && m_current < m_maximum && m_cleanSinceChange >= cleanAnswersToRaise() && spacedFromLastChange())
        change(m_current + 1, texts::kLimitClean.arg(m_cleanSinceChange));
}

} // namespace corvane
