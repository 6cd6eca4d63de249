#include "app/portal_wait_line.h"

#include "app/auto_size_label.h"
#include "app/window_texts.h"

namespace corvane {

PortalWaitLine::PortalWaitLine(AutoSizeLabel* label, QObject* parent)
    : QObject(parent)
    , m_label(label)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &PortalWaitLine::tick);
}

void PortalWaitLine::showLine(const QString& text)
{
    if (m_counting)
        m_line = text;
    else
        m_label->setCaption(text);
}

void PortalWaitLine::waitFor(qint64 waitMs)
{
    if (waitMs <= kShownAboveMs) {
        // Over, or a new wait too short to show: the last one has ended either way.
        restore();
        return;
    }
    if (!m_counting)
        m_line = m_label->text();
    m_counting = true;
    m_waitMs = waitMs;
    m_since.start();
    tick();
}

void PortalWaitLine::stop()
{
    m_counting = false;
    m_timer.stop();
}

void PortalWaitLine::tick()
{
    const qint64 left = m_waitMs - m_since.elapsed();
    if (left <= 0) {
        restore();
        return;
    }
    const qint64 seconds = (left + 999) / 1000;
    m_label->setCaption(window::kPortalWait.arg(seconds));
    // Next when the whole seconds left change.
    m_timer.start(int(left - (seconds - 1) * 1000));
}

void PortalWaitLine::restore()
{
    if (!m_counting)
        return;
    stop();
    m_label->setCaption(m_line);
}

} // namespace corvane
