#include "portal/company_identity.h"

#include "portal/company_pages.h"

#include <QUrl>

namespace corvane {

namespace {

bool IsLower(char16_t c)
{
    return c >= u'a' && c <= u'z';
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Already as QUrl writes it, so nothing to parse (the journal asks for every row it writes):
// "http://", a host of lowercase labels whose first starts with a letter (QUrl rewrites an
// address in numbers, and decodes "xn--" labels), no port, and a path of characters it leaves
// as they are. Anything else takes the long way.
bool AlreadyCanonical(QStringView url)
{
    constexpr QStringView kScheme = u"http://";
    if (!url.startsWith(kScheme) || url.size() == kScheme.size() || !IsLower(url[kScheme.size()].unicode()))
        return false;
    qsizetype i = kScheme.size();
    bool labelStarts = true;
    for (; i < url.size() && url[i] != u'/'; ++i) {
        const char16_t c = url[i].unicode();
        if (c == u'.') {
            if (labelStarts)
                return false;
            labelStarts = true;
            continue;
        }
        if (!IsLower(c) && !IsDigit(c) && c != u'-')
            return false;
        labelStarts = false;
    }
    if (labelStarts || url.mid(kScheme.size(), i - kScheme.size()).contains(u"xn--"))
        return false;
    for (; i < url.size(); ++i) {
        const char16_t c = url[i].unicode();
        if (!IsLower(c) && !IsDigit(c) && !(c >= u'A' && c <= u'Z') && c != u'/' && c != u'-' && c != u'.'
            && c != u'_' && c != u'~')
            return false;
    }
    return true;
}

} // namespace

QString CompanyIdentity(const ListEntry& entry)
{
    if (entry.link == u"0" || entry.link.isEmpty())
        return QString();
    const QString contact = CompanyPageUrls(entry, false).constLast();
    if (AlreadyCanonical(contact))
        return contact;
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
