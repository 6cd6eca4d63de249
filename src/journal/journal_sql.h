#pragma once

// Private to src/journal: the two shapes every statement of journal.cpp and journal_reads.cpp
// takes, written once.

#include "journal/journal_connection.h"
#include "journal/journal_statement.h"

namespace corvane {

struct JournalSql
{
    // One write, bound and run; on its own a step of its own, inside a transaction part of it.
    // slot: where a statement used again and again is kept prepared.
    template <typename... Values>
    static bool write(Journal::Impl& d, const QString& what, const char* sql, sqlite3_stmt** slot,
                      const Values&... values)
    {
        if (!d.db)
            return false;
        d.newWriteStep();
        Statement st(d.db, sql, slot);
        return st.bindAllInPlace(values...).run() || d.fail(what);
    }

    // A read, each of its rows handed to read; a failure sets lastReadFailed().
    template <typename Read, typename... Values>
    static bool read(Journal::Impl& d, const QString& what, const char* sql, Read&& read, const Values&... values)
    {
        if (!d.startRead())
            return false;
        Statement st(d.db, sql);
        return st.bindAll(values...).eachRow(read) || d.readError(what);
    }
};

} // namespace corvane
