/*
 * Reads one page per call over the shared Transfer, and passes cancel, reset and the wait observer
 * straight to it.
 */
#include "portal/page_reader.h"

#include "portal/page_assembly.h"
#include "portal/transfer.h"

namespace corvane {

PageReader::PageReader(Transfer& transfer)
    : m_transfer(transfer)
{
}

void PageReader::cancel()
{
    m_transfer.cancel();
}

void PageReader::reset()
{
    m_transfer.reset();
}

void PageReader::setWaitObserver(PortalWaitFn observer)
{
    m_transfer.setWaitObserver(std::move(observer));
}

PageResult PageReader::FetchPage(const QString& url, const FetchProgressFn& progress)
{
    // A fresh assembly for each call, so no decoded text or progress carries over. Its hooks point
    // at it, so it stays here until get returns.
    PageAssembly page(progress);
    return page.finish(m_transfer.get(url, page.hooks()));
}

} // namespace corvane
