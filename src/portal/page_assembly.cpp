#include "portal/page_assembly.h"

#include <algorithm>

namespace corvane {

PageAssembly::PageAssembly(FetchProgressFn progress)
    : m_progress(std::move(progress))
{
    m_hooks.onAttempt = [this] {
        m_body.restart();
        m_seen = {};
        report();
    };
    m_hooks.onHeaders = [this](const TransferResult& head) {
        bool ok = false;
        const qint64 length = head.contentLength.toLongLong(&ok);
        m_seen.contentLength = ok ? length : -1;
        m_seen.headerBytes = head.headerBlock.size();
        m_seen.step = FetchProgress::Step::Headers;
        // GBK never takes fewer bytes than characters, so the length bounds the text; the cap
        // bounds what a made-up length can make us reserve.
        if (ok && length > 0)
            m_body.reserve(std::min<qint64>(length, kMaxBodyBytes));
        report();
    };
    m_hooks.onData = [this](QByteArrayView piece) {
        m_body.append(piece);
        m_seen.step = FetchProgress::Step::Body;
        m_seen.bodyBytes += piece.size();
        m_seen.textLength = m_body.decodedLength();
        report();
    };
}

void PageAssembly::report()
{
    if (m_progress)
        m_progress(m_seen);
}

PageResult PageAssembly::finish(const TransferResult& result)
{
    PageResult page;
    if (result.status == TransferStatus::Failed) {
        page.failed = true;
        page.error = result.error;
        page.errorKind = result.errorKind;
        if (result.errorKind == TransferError::HttpStatus)
            page.httpStatus = result.httpStatus;
        return page; // a page still failing after its re-issues, or cut off, reads as empty
    }
    page.cancelled = result.status == TransferStatus::Cancelled;
    // Only a 200 is the page asked for; any other final answer counts as a failed page, but
    // its body is still read, as it always was.
    if (result.status == TransferStatus::Completed && result.httpStatus != 200) {
        page.failed = true;
        page.error = QStringLiteral("HTTP %1").arg(result.httpStatus);
        page.errorKind = TransferError::HttpStatus;
        page.httpStatus = result.httpStatus;
    }
    page.text = m_body.finish(); // already without whitespace
    return page;
}

} // namespace corvane
