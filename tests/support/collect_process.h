#pragma once

// corvane-collect started as a user starts it, with a data folder of its own: for tests that
// read its rows as they come, stop it from outside, or run it to its end.

#include "child_process.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <signal.h>

namespace corvane::testing {

// One corvane-collect process with its own data folder.
class Collect
{
public:
    Collect(const QString& dataHome, const QString& proxy, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("http_proxy"), proxy);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        m_process.setProcessEnvironment(env);
        m_process.start(qEnvironmentVariable("CORVANE_BIN_DIR") + QStringLiteral("/src/corvane-collect"), arguments);
        m_clock.start();
    }

    // Reads standard output until it holds `rows` data rows (after the header); notes when
    // each row arrived.
    bool waitForRows(int rows, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (m_arrivals.size() < rows && timer.elapsed() < timeoutMs) {
            if (!m_process.waitForReadyRead(200) && m_process.state() == QProcess::NotRunning)
                break;
            take();
        }
        return m_arrivals.size() >= rows;
    }

    // Once it has blocked the signals it turns into a stop: one sent sooner would kill it.
    bool waitUntilStarted() { return WaitUntilChildBlocks(m_process, SIGINT); }

    // False when the process had already ended: nothing is signalled then.
    bool signal(int number)
    {
        take();
        m_killedAt = m_clock.elapsed();
        return SignalChild(m_process, number);
    }

    int finish()
    {
        m_process.waitForFinished(120000);
        take();
        m_err = m_process.readAllStandardError();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QByteArray out() const { return m_out; }
    QString err() const { return QString::fromUtf8(m_err); }
    // Rows that had been written this long before the kill.
    int rowsOlderThan(int ms) const
    {
        int n = 0;
        for (qint64 at : m_arrivals)
            n += at <= m_killedAt - ms ? 1 : 0;
        return n;
    }
    int rowsSeen() const { return int(m_arrivals.size()); }

private:
    void take()
    {
        const QByteArray more = m_process.readAllStandardOutput();
        for (char c : more) {
            if (c == '\n') {
                if (m_headerSeen)
                    m_arrivals.append(m_clock.elapsed());
                m_headerSeen = true;
            }
        }
        m_out += more;
    }

    QProcess m_process;
    QElapsedTimer m_clock;
    QList<qint64> m_arrivals;
    bool m_headerSeen = false;
    qint64 m_killedAt = 0;
    QByteArray m_out;
    QByteArray m_err;
};

inline int RunToEnd(const QString& dataHome, const QString& proxy, const QStringList& arguments, QByteArray* out = nullptr,
                    QString* err = nullptr)
{
    Collect collect(dataHome, proxy, arguments);
    const int code = collect.finish();
    if (out)
        *out = collect.out();
    if (err)
        *err = collect.err();
    return code;
}

} // namespace corvane::testing
