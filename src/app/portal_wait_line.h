#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace corvane {

class AutoSizeLabel;

// The status line while the portal's wait holds every new request back: a countdown in place of
// the run's own line, which comes back when the wait is over. Waits of a moment are not shown;
// they would only flicker.
class PortalWaitLine : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kShownAboveMs = 2000;

    explicit PortalWaitLine(AutoSizeLabel* label, QObject* parent = nullptr);

    // A line of the work under way: shown now, or once the wait shown is over.
    void showLine(const QString& text);
    // The engine's report: a wait of waitMs from now, or 0 when it is over.
    void waitFor(qint64 waitMs);
    // The work ended: its own end line follows, nothing is put back.
    void stop();
    bool isCounting() const { return m_counting; }

private:
    void tick();
    void restore();

    AutoSizeLabel* m_label;
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_waitMs = 0;
    QString m_line;
    bool m_counting = false;
};

} // namespace corvane
