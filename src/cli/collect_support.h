#pragma once

#include "cli/status_lines.h"
#include "session/journaled_runs.h"

#include <QString>

#include <mutex>

namespace corvane {

// What the journal has to say, told once, on the run's own thread: the recorder reports from
// a thread of its own.
class JournalTrouble : public JournalEvents
{
public:
    explicit JournalTrouble(StatusLines& status)
        : m_status(status)
    {
    }
    void journalUnusable(const QString& reason) override
    {
        std::lock_guard lock(m_mutex);
        if (m_told)
            return;
        m_reason = reason;
        m_pending = true;
    }
    void journalMovedAside(const QString& copy) override;
    void tell();

private:
    StatusLines& m_status;
    std::mutex m_mutex;
    QString m_reason;
    bool m_pending = false;
    bool m_told = false;
};

// A damaged journal moved aside, told on a line.
class JournalLines : public JournalEvents
{
public:
    explicit JournalLines(StatusLines& status)
        : m_status(status)
    {
    }
    // A retry that cannot write its journal stops; the command says so itself.
    void journalUnusable(const QString&) override {}
    void journalMovedAside(const QString& copy) override;

private:
    StatusLines& m_status;
};

// The keyword's characters that GBK cannot carry; they go out as "?".
QString CharactersNotInGbk(const QString& keyword);

} // namespace corvane
