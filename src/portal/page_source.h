#pragma once

#include <QString>

namespace corvane {

// One page as the collection sees it: the compacted text, and whether the fetch failed
// (after re-issuing). A failed page reads as empty text; the caller counts the failure.
struct PageResult
{
    QString text;
    bool failed = false;
};

// Where pages come from: the portal over HTTP in the program, a fake in tests.
class PageSource
{
public:
    virtual ~PageSource() = default;
    virtual PageResult FetchPage(const QString& url) = 0;
};

} // namespace corvane
