// The companies the journal knows: each collected whole once, remembered with the run that
// first did so. They are no part of any run, so pruning leaves them.

#include "journal/journal.h"

#include "journal/journal_sql.h"
#include "journal/journal_texts.h"
#include "journal/journal_upgrades.h"
#include "portal/company_identity.h"

#include <utility>

namespace corvane {

namespace {

// A placeholder, a row with a failure or one without a contact page is no company known.
QString KnownIdentity(const CollectedRow& row)
{
    return row.failures == 0 ? CompanyIdentity(row.entry) : QString();
}

} // namespace

bool Journal::Impl::noteKnown(qint64 runId, const CollectedRow& row)
{
    const QString identity = KnownIdentity(row);
    if (identity.isEmpty())
        return true;
    newWriteStep();
    Statement st(db,
                 "INSERT OR IGNORE INTO known(identity, run, job, collected_ms)"
                 " SELECT ?1, id, ifnull(job, 0), ?2 FROM runs WHERE id = ?3",
                 &putKnown);
    return st.bindAll(identity, timeNow().toMSecsSinceEpoch(), runId).run()
           || fail(texts::kJournalCannotRecord.arg(texts::kJournalKnown));
}

// A file made before the job index left out the companies outside jobs gets the narrower one,
// once. Not while another program writes to it, nor when it is read-only: the index it has
// serves as well, only slower, and an open does not wait for it.
void Journal::Impl::narrowKnownJobIndex()
{
    if (pragmaNumber("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = 'known_job'"
                     " AND sql LIKE '%WHERE%'")
        != 0)
        return;
    const QString before = error;
    const bool spent = std::exchange(busySpent, true); // a busy file answers at once
    if (exec("BEGIN IMMEDIATE")) {
        if (exec("DROP INDEX IF EXISTS known_job") && exec(journal_sql::kKnownJobIndex) && exec("COMMIT"))
            changesOnDisk = -1;
        else
            exec("ROLLBACK");
    }
    busySpent = spent;
    error = before;
}

// An older file's rows become known as they would have when written, oldest run first.
bool Journal::Impl::fillKnown()
{
    Statement rows(db, "SELECT rows.run, rows.link, rows.failures FROM rows JOIN runs ON runs.id = rows.run"
                       " ORDER BY rows.run, rows.page, rows.position");
    bool written = true;
    const bool read = rows.eachRow([&](Statement& st) {
        CollectedRow row;
        row.entry.link = st.text(1);
        row.failures = int(st.integer(2));
        written = written && noteKnownAt(st.integer(0), row);
    });
    return read && written;
}

bool Journal::Impl::noteKnownAt(qint64 runId, const CollectedRow& row)
{
    const QString identity = KnownIdentity(row);
    if (identity.isEmpty())
        return true;
    Statement st(db, "INSERT OR IGNORE INTO known(identity, run, job, collected_ms)"
                     " SELECT ?1, id, ifnull(job, 0), ifnull(ended_ms, started_ms) FROM runs WHERE id = ?2");
    return st.bindAll(identity, runId).run();
}

std::optional<KnownCompany> Journal::knownCompany(const QString& identity)
{
    std::optional<KnownCompany> known;
    if (!d->startRead())
        return known;
    Statement st(d->db, "SELECT run, job, collected_ms FROM known WHERE identity = ?1", &d->findKnown);
    const bool read = st.bindAll(identity).eachRow([&](Statement& row) {
        known = KnownCompany{identity, row.integer(0), row.integer(1),
                             QDateTime::fromMSecsSinceEpoch(row.integer(2))};
    });
    if (!read)
        d->readError(texts::kJournalCannotRead.arg(texts::kJournalKnown));
    return known;
}

std::optional<qint64> Journal::knownCount()
{
    std::optional<qint64> count;
    if (!JournalSql::read(*d, texts::kJournalCannotRead.arg(texts::kJournalKnown), "SELECT count(*) FROM known",
                          [&](Statement& st) { count = st.integer(0); }))
        return std::nullopt;
    return count;
}

std::optional<qint64> Journal::forgetKnown(const KnownScope& scope)
{
    const char* sql = scope.of == KnownScope::Of::Run   ? "DELETE FROM known WHERE run = ?1"
                      : scope.of == KnownScope::Of::Job ? "DELETE FROM known WHERE job = ?1 AND job <> 0"
                                                        : "DELETE FROM known WHERE ?1 = ?1";
    if (!JournalSql::write(*d, texts::kJournalCannotDelete.arg(texts::kJournalKnown), sql, nullptr, scope.id))
        return std::nullopt;
    return sqlite3_changes64(d->db);
}

} // namespace corvane
