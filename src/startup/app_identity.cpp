#include "startup/app_identity.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

namespace corvane {

void SetApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("corvane"));
}

QString SettingsFilePath()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // As QSettings names it there. Asking QSettings would read the file, and a FIFO in its
    // place would hold the program for good before anything could be said.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
           + QCoreApplication::organizationName() + u'/' + QCoreApplication::applicationName() + QStringLiteral(".ini");
#else
    // Windows keeps no FIFOs in folders; QSettings writes only what is set.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                     QCoreApplication::applicationName())
        .fileName();
#endif
}

} // namespace corvane
