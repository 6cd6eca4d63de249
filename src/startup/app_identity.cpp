#include "startup/app_identity.h"

#include <QCoreApplication>
#include <QSettings>

namespace corvane {

void SetApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("corvane"));
}

QString SettingsFilePath()
{
    // QSettings writes only what is set, so asking it for the name leaves the disk alone.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                     QCoreApplication::applicationName())
        .fileName();
}

} // namespace corvane
