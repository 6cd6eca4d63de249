#pragma once

// Private to src/journal.

#include <QString>

#include <optional>

#include <sqlite3.h>

namespace corvane {

// One prepared statement, finalized on scope exit. With a slot it is prepared once, kept there
// for the next use and only reset here: rows are written hundreds of times a minute.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql, sqlite3_stmt** slot = nullptr)
        : m_slot(slot)
    {
        if (m_slot && *m_slot) {
            m_stmt = *m_slot;
            return;
        }
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
        if (m_slot && m_rc == SQLITE_OK)
            *m_slot = m_stmt;
    }
    ~Statement()
    {
        if (!m_stmt)
            return; // failed to prepare
        if (m_slot && *m_slot == m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        } else {
            sqlite3_finalize(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_rc == SQLITE_OK && m_stmt; }
    Statement& bind(int index, qint64 value)
    {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    Statement& bind(int index, const QString& text)
    {
        sqlite3_bind_text16(m_stmt, index, text.utf16(), int(text.size() * sizeof(char16_t)),
                            m_copyText ? SQLITE_TRANSIENT : SQLITE_STATIC);
        return *this;
    }
    // Nothing stays NULL.
    Statement& bind(int index, std::optional<qint64> value)
    {
        return value ? bind(index, *value) : *this;
    }
    // The values in order, to ?1, ?2, ...
    template <typename... Values>
    Statement& bindAll(const Values&... values)
    {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }
    // As bindAll, without copying text (a row's texts are most of what the journal writes): each
    // value must outlive this statement, which clears its bindings when it goes.
    template <typename... Values>
    Statement& bindAllInPlace(const Values&... values)
    {
        m_copyText = false;
        bindAll(values...);
        m_copyText = true;
        return *this;
    }
    // SQLITE_ROW or SQLITE_DONE when fine.
    int step() { return m_stmt ? sqlite3_step(m_stmt) : (m_rc == SQLITE_OK ? SQLITE_ERROR : m_rc); }
    // A statement that answers nothing: whether it ran to its end.
    bool run() { return step() == SQLITE_DONE; }
    // Hands each row to read; whether every row was read.
    template <typename Read>
    bool eachRow(Read&& read)
    {
        int rc = SQLITE_ROW;
        while ((rc = step()) == SQLITE_ROW)
            read(*this);
        return rc == SQLITE_DONE;
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    QString text(int column) const
    {
        const auto* data = static_cast<const char16_t*>(sqlite3_column_text16(m_stmt, column));
        return QString::fromUtf16(data, sqlite3_column_bytes16(m_stmt, column) / qsizetype(sizeof(char16_t)));
    }

private:
    sqlite3_stmt** m_slot = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
    bool m_copyText = true;
};

} // namespace corvane
