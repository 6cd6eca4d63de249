#pragma once

#include "cli/cli_arguments.h"
#include "cli/status_lines.h"
#include "cli/stop_signals.h"
#include "portal/portal_pages.h"
#include "session/journaled_runs.h"
#include "workflow/run_state.h"

#include <QString>

#include <atomic>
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

// A run's status lines on standard error: the per-company line redrawn in place, the journal's
// trouble told first. Rows are the subclass's business.
class StatusObserver : public RunObserver
{
public:
    StatusObserver(StatusLines& status, JournalTrouble& trouble)
        : m_status(status)
        , m_trouble(trouble)
    {
    }
    void runStatus(StatusLineKind kind, const QString& text) override;
    void runProgressRange(int) override {}
    void runProgressValue(int) override {}

private:
    StatusLines& m_status;
    JournalTrouble& m_trouble;
};

// Without GBK no request could be encoded nor any page read: false, told on a line.
bool GbkUsable(StatusLines& status);

// What a command that fetches starts with: the connections (each change told with --verbose, a
// long wait the portal asked for told always), and the signals, watched from the start (a
// signal also ends a wait for a busy journal), that clear keepRunning and stop the transfer
// under way.
struct Fetching
{
    // alsoStopped, when given, is set with stopSignals' own flag.
    Fetching(const CliOptions& options, StatusLines& status, std::atomic<bool>& keepRunning,
             std::atomic<bool>* alsoStopped = nullptr);
    // 130 once a signal came, code otherwise.
    int stoppedOr(int code) const;

    PortalPages pages;
    StopSignals stopSignals;
};

// What a collection (a run or a job) works with: its state, its journal (none with
// --no-journal), whose trouble is told on standard error, and its connections and signals. A new
// collection's journal starts opening first, while the connections are made and the probe waits.
struct Collecting
{
    Collecting(const CliOptions& options, StatusLines& status);

    RunState state;
    std::atomic<bool> stopped{false}; // by a signal: ends the journal's wait for a busy file
    JournalTrouble trouble;
    JournaledRuns runs;
    struct OpenAhead
    {
        OpenAhead(JournaledRuns& runs, bool wanted);
    } ahead;
    Fetching fetching;
};

// The keyword's characters that GBK cannot carry; they go out as "?".
QString CharactersNotInGbk(const QString& keyword);

} // namespace corvane
