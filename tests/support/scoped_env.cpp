/*
 * Saves the old value and whether it was set before overwriting, so the destructor can restore it
 * or unset it again.
 */
#include "scoped_env.h"

#include <QtGlobal>

namespace corvane::testing {

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : m_name(name)
    , m_old(qgetenv(name))
    , m_had(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        qputenv(m_name.constData(), m_old);
    else
        qunsetenv(m_name.constData());
}

} // namespace corvane::testing
