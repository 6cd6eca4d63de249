/*
 * Keeps one place per company identity for a job, filled from its runs' rows in job order, and
 * answers whether a listing is already held. KnownCompanies asks the same question of the whole
 * journal for an only-new run.
 */
#include "session/job_ledger.h"

#include "journal/journal.h"
#include "portal/company_identity.h"

#include <algorithm>

namespace corvane {

bool JobLedger::add(const CollectedRow& row, qint64 run)
{
    // The highest serial is taken from every row, repeats and placeholders included; a non-numeric
    // serial counts as 0.
    m_highest = std::max(m_highest, row.record[ColSerial].toInt());
    const QString identity = CompanyIdentity(row.entry);
    // An empty identity is a placeholder: accepted, never held.
    if (identity.isEmpty())
        return true;
    if (m_places.contains(identity))
        return false;
    m_places.insert(identity, {run, row.page, row.position});
    return true;
}

bool JobLedger::holds(const ListEntry& entry) const
{
    const QString identity = CompanyIdentity(entry);
    return !identity.isEmpty() && m_places.contains(identity);
}

bool JobLedger::holdsElsewhere(const ListEntry& entry, qint64 run, int page, int position) const
{
    const auto it = m_places.constFind(CompanyIdentity(entry));
    return it != m_places.constEnd() && !(it->run == run && it->page == page && it->position == position);
}

KnownCompanies::KnownCompanies(Journal& journal, qint64 run, qint64 job)
    : m_journal(journal)
    , m_run(run)
    , m_job(job)
{
}

bool KnownCompanies::holds(const ListEntry& entry) const
{
    const QString identity = CompanyIdentity(entry);
    if (identity.isEmpty())
        return false;
    const std::optional<KnownCompany> known = m_journal.knownCompany(identity);
    // A failed lookup yields nothing, so the company is collected.
    return known && known->run != m_run && (m_job == 0 || known->job != m_job);
}

std::optional<JobLedger> ReadJobLedger(Journal& journal, const QList<qint64>& runs, const LedgerRows& each)
{
    JobLedger ledger;
    for (qsizetype k = 0; k < runs.size(); ++k) {
        // Slots with no run are skipped but k still counts; the first run listing a company keeps
        // its place.
        if (runs[k] <= 0)
            continue;
        const QList<CollectedRow> rows = journal.rows(runs[k]);
        if (journal.lastReadFailed())
            return std::nullopt;
        if (each)
            each(k, rows);
        for (const CollectedRow& row : rows)
            ledger.add(row, runs[k]);
    }
    return ledger;
}

} // namespace corvane
