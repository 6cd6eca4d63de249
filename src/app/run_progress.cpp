#include "app/run_progress.h"

#include "app/results_model.h"

#include <QProgressBar>

#include <algorithm>

namespace corvane {

RunProgress::RunProgress(QProgressBar* bar, const ResultsModel* results)
    : m_bar(bar)
    , m_results(results)
{
}

void RunProgress::setRange(int maximum)
{
    // A length that is not known, or not above 0, shows as a busy bar.
    m_bar->setRange(0, std::max(maximum, 0));
    update();
}

void RunProgress::setValue(int value)
{
    if (m_bar->maximum() > 0)
        m_bar->setValue(std::clamp(value, m_bar->minimum(), m_bar->maximum()));
}

void RunProgress::showCount(bool shown)
{
    m_count = shown;
    m_bar->setTextVisible(shown);
    if (shown)
        update();
}

void RunProgress::update()
{
    // Companies collected against the probe's count; the bar's value also counts pages.
    if (m_count)
        m_bar->setFormat(QStringLiteral("%1/%2").arg(m_results->recordCount()).arg(m_bar->maximum()));
}

} // namespace corvane
