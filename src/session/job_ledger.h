#pragma once

#include "portal/company_record.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class Journal;

// What a job holds: each company once, at the place that collected it first, and the serial the
// job has come to. Two listings are the same company when their contact pages are, whichever
// search listed them; a placeholder stands for no company and is never held.
class JobLedger
{
public:
    // Takes a row of run in; false when the job held its company already.
    bool add(const CollectedRow& row, qint64 run);
    bool holds(const ListEntry& entry) const;
    // Held at another place than this one.
    bool holdsElsewhere(const ListEntry& entry, qint64 run, int page, int position) const;
    int nextSerial() const { return m_highest + 1; }

private:
    struct Place
    {
        qint64 run = 0;
        int page = 0;
        int position = 0;
    };
    QHash<QString, Place> m_places;
    int m_highest = 0;
};

// The companies the journal knew before this run or job: what an only-new run passes over.
// Those the run (or a run of its job) collected itself are left to it, so that a run carried on
// after an interruption passes over exactly what it would have without one. A company that
// cannot be looked up is collected.
class KnownCompanies
{
public:
    KnownCompanies(Journal& journal, qint64 run, qint64 job);
    bool holds(const ListEntry& entry) const;

private:
    Journal& m_journal;
    qint64 m_run = 0;
    qint64 m_job = 0;
};

// Hands on each run's rows as they are read: k is the run's place among the job's runs.
using LedgerRows = std::function<void(qsizetype k, const QList<CollectedRow>& rows)>;

// The ledger of a job whose runs these are (0 for a search without one), read once, in the
// job's order; nullopt when the journal cannot be read.
std::optional<JobLedger> ReadJobLedger(Journal& journal, const QList<qint64>& runs, const LedgerRows& rows = {});

} // namespace corvane
