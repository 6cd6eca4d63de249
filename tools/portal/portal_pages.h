#pragma once

#include "company_generator.h"
#include "real_size_pages.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane::portal {

// A result page asked for by a search URL.
struct ResultPageRequest
{
    Search search;
    int page = 1;
};

// Reads a search path in any of the forms the program sends (keyword and region decoded
// from GBK percent-encoding); empty for any other path.
std::optional<ResultPageRequest> ParseSearchPath(const QByteArray& path);

// How contact pages are marked up. Changed: the portal relabelled them (联系电话： for
// 电&nbsp;&nbsp;&nbsp;&nbsp;话： and so on, the contact person's block marked differently) so that none
// of the built-in contact patterns finds anything; the data under the labels stays the same.
enum class ContactLayout { Usual, Changed };

QString ResultPageHtml(const Search& search, int page);
QString MemberIntroductionHtml(const Company& company);
QString MemberContactHtml(const Company& company, ContactLayout layout = ContactLayout::Usual);
QString DetailIntroductionHtml(const Company& company);
QString DetailContactHtml(const Company& company, ContactLayout layout = ContactLayout::Usual);
QString CompanyHomeHtml(const Company& company);

struct PortalPage
{
    int status = 404;
    QString html;
    PageKind kind = PageKind::Other;
};

// The page for a request: host as sent (a port may follow it), path with an optional query.
// Loopback hosts reach every page by its path, so the portal also works as a plain server.
// sharing: searches list overlapping companies (Search::sharing); shortAddresses: some
// companies' addresses are short (HasShortAddress).
PortalPage PageFor(const QByteArray& host, const QByteArray& path, ContactLayout layout = ContactLayout::Usual,
                   bool sharing = false, bool shortAddresses = false);

} // namespace corvane::portal
