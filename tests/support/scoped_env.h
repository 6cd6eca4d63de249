#pragma once

#include <QByteArray>

namespace corvane::testing {

// Sets an environment variable for the life of the object, restoring the old value after.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();

private:
    QByteArray m_name;
    QByteArray m_old;
    bool m_had;
};

} // namespace corvane::testing
