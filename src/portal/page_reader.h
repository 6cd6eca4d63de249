#pragma once

#include "portal/page_source.h"

namespace corvane {

class Transfer;

// FetchPage over the real transfer: the body decoded from GBK piece by piece, then compacted.
class PageReader : public CancellablePageSource
{
public:
    explicit PageReader(Transfer& transfer);
    PageResult FetchPage(const QString& url, const FetchProgressFn& progress = {}) override;
    void cancel() override;
    void reset() override;
    void setWaitObserver(PortalWaitFn observer) override;

private:
    Transfer& m_transfer;
};

} // namespace corvane
