#include "startup/app_identity.h"

#include <QCoreApplication>

namespace corvane {

void SetApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("corvane"));
}

} // namespace corvane
