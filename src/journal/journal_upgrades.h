#pragma once

// What versions after the fourth add to the journal's tables; part of a new file too.

namespace corvane::journal_sql {

// 5: the rules of each start and resume of a run.
inline const char* const kRulesTable = R"sql(
CREATE TABLE run_rules(
  run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  at_ms INTEGER NOT NULL,
  rules_hash TEXT NOT NULL,
  rules_path TEXT NOT NULL
);
CREATE INDEX run_rules_run ON run_rules(run);
)sql";
// 6: the companies collected so far, by the address of their contact page; the run and job that
// first collected each are plain numbers, so that pruning them leaves the company known. Part of
// a new file, and what version 6 adds to an older one (after the new columns).
inline const char* const kKnownTable = R"sql(
CREATE TABLE known(
  identity TEXT PRIMARY KEY,
  run INTEGER NOT NULL,
  job INTEGER NOT NULL,
  collected_ms INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX known_run ON known(run);
)sql";
// Only companies that jobs collected: the others (job 0) would make every commit rewrite pages
// all over one long stretch of the index, more of them the more companies are known. A query
// by job names "job <> 0" too, so that the index serves it.
inline const char* const kKnownJobIndex = "CREATE INDEX known_job ON known(job) WHERE job <> 0";
inline const char* const kOnlyNewColumns = "ALTER TABLE runs ADD COLUMN only_new INTEGER NOT NULL DEFAULT 0;"
                                    " ALTER TABLE jobs ADD COLUMN only_new INTEGER NOT NULL DEFAULT 0";

inline const char* const kKnownProbes[] = {
    "SELECT only_new FROM runs LIMIT 0",
    "SELECT only_new FROM jobs LIMIT 0",
    "SELECT identity, run, job, collected_ms FROM known LIMIT 0",
};
inline const char* const kRulesProbe = "SELECT run, at_ms, rules_hash, rules_path FROM run_rules LIMIT 0";

} // namespace corvane::journal_sql
