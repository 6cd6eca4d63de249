#pragma once

#include "portal/gbk.h"
#include "portal/page_source.h"
#include "portal/transfer.h"

namespace corvane {

// One page as its bytes arrive: decoded from GBK piece by piece and compacted, with progress
// told as it goes, then turned into the page the collection sees. Its hooks point at it, so it
// stays where it was made.
class PageAssembly
{
public:
    explicit PageAssembly(FetchProgressFn progress = {});
    PageAssembly(const PageAssembly&) = delete;
    PageAssembly& operator=(const PageAssembly&) = delete;

    const TransferHooks& hooks() const { return m_hooks; }
    // The page, from the transfer's final result.
    PageResult finish(const TransferResult& result);

private:
    void report();

    GbkPageText m_body;
    FetchProgress m_seen;
    FetchProgressFn m_progress;
    TransferHooks m_hooks;
};

} // namespace corvane
