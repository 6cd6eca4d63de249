#pragma once

#include "portal/page_source.h"

namespace corvane {

class Transfer;

// FetchPage over the real transfer: the body decoded from GBK piece by piece, then compacted.
class PageReader : public PageSource
{
public:
    explicit PageReader(Transfer& transfer);
    PageResult FetchPage(const QString& url, const FetchProgressFn& progress = {}) override;

private:
    Transfer& m_transfer;
};

} // namespace corvane
