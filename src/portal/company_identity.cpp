#include "portal/company_identity.h"

#include "portal/company_pages.h"

#include <QUrl>

namespace corvane {

QString CompanyIdentity(const ListEntry& entry)
{
    if (entry.link == u"0" || entry.link.isEmpty())
        return QString();
    const QString contact = CompanyPageUrls(entry, false).constLast();
    QUrl url(contact, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return contact;
    // QUrl already lowercases both; set again so it does not depend on that.
    url.setScheme(url.scheme().toLower());
    url.setHost(url.host().toLower());
    if ((url.scheme() == u"http" && url.port() == 80) || (url.scheme() == u"https" && url.port() == 443))
        url.setPort(-1);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace corvane
