/*
 * Supplies the pieces a collection command works with. JournalTrouble holds the journal's first
 * unusable report under a mutex until the run's thread calls tell(). Fetching wires the stop
 * signals to clear keepRunning and cancel the transfer under way. Collecting's members are built
 * in declaration order, so the journal starts opening before the connections are made.
 * CharactersNotInGbk lists the keyword characters GBK would send as "?".
 */
#include "cli/collect_support.h"

#include "cli/connections.h"
#include "cli/exit_status.h"
#include "cli/journal_support.h"
#include "journal/journal_texts.h"
#include "portal/gbk.h"

namespace corvane {

void JournalTrouble::journalMovedAside(const QString& copy)
{
    // The journal reports from a thread of its own, so output goes through the same mutex as
    // tell().
    std::lock_guard lock(m_mutex);
    m_status.line(texts::kJournalMovedAside.arg(copy));
}

void JournalTrouble::tell()
{
    std::lock_guard lock(m_mutex);
    if (!m_pending)
        return;
    m_pending = false;
    // Set so that journalUnusable ignores any later report: the reason is written only once.
    m_told = true;
    m_status.line(texts::kJournalUnusable.arg(m_reason));
}

void JournalLines::journalMovedAside(const QString& copy)
{
    m_status.line(texts::kJournalMovedAside.arg(copy));
}

void StatusObserver::runStatus(StatusLineKind kind, const QString& text)
{
    m_trouble.tell();
    if (kind == StatusLineKind::Company)
        m_status.redraw(text);
    else
        m_status.line(text);
}

bool GbkUsable(StatusLines& status)
{
    QString gbkError;
    if (GbkAvailable(&gbkError))
        return true;
    status.line(gbkError);
    return false;
}

Fetching::Fetching(const CliOptions& options, StatusLines& status, std::atomic<bool>& keepRunning,
                   std::atomic<bool>* alsoStopped)
    : pages(options.connections)
    , stopSignals([this, &keepRunning, alsoStopped] {
        // Set first, so that a journal waiting for a busy file stops waiting too.
        if (alsoStopped)
            *alsoStopped = true;
        keepRunning = false;
        // Cancels the transfer under way, so the signal takes effect without waiting for it.
        pages.cancel();
    })
{
    TellConnectionChanges(pages, status, options.verbose);
    TellPortalWaits(pages, status);
}

int Fetching::stoppedOr(int code) const
{
    return stopSignals.stopped() ? int(kExitInterrupted) : code;
}

// A resume finds out first whether there is a journal at all: opening would make one.
Collecting::Collecting(const CliOptions& options, StatusLines& status)
    : trouble(status)
    , runs(options.noJournal ? QString() : JournalPathFor(options), trouble, &stopped)
    , ahead(runs, options.command == CliCommand::Collect)
    , fetching(options, status, state.keepRunning, &stopped)
{
}

// Built between runs and fetching, so for a new collection the journal begins opening before the
// connections are set up.
Collecting::OpenAhead::OpenAhead(JournaledRuns& runs, bool wanted)
{
    if (wanted)
        runs.openAhead();
}

QString CharactersNotInGbk(const QString& keyword)
{
    QString missing;
    for (qsizetype i = 0; i < keyword.size(); ++i) {
        const QChar unit = keyword[i];
        QString character(unit);
        // A surrogate pair is taken whole and always counted as missing, without encoding.
        if (unit.isHighSurrogate() && i + 1 < keyword.size() && keyword[i + 1].isLowSurrogate())
            character += keyword[++i];
        else if (unit == u'?' || EncodeGbkUnit(unit) != QByteArrayLiteral("?"))
            continue;
        // Each character is listed once, even if the keyword repeats it.
        if (!missing.contains(character))
            missing += character;
    }
    return missing;
}

} // namespace corvane
