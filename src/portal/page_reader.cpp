#include "portal/page_reader.h"

#include "portal/gbk.h"
#include "portal/transfer.h"

#include <algorithm>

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

PageResult PageReader::FetchPage(const QString& url, const FetchProgressFn& progress)
{
    GbkPageText body;
    FetchProgress seen;
    auto report = [&] {
        if (progress)
            progress(seen);
    };
    TransferHooks hooks;
    hooks.onAttempt = [&] {
        body.restart();
        seen = {};
        report();
    };
    hooks.onHeaders = [&](const TransferResult& head) {
        bool ok = false;
        const qint64 length = head.contentLength.toLongLong(&ok);
        seen.contentLength = ok ? length : -1;
        seen.headerBytes = head.headerBlock.size();
        seen.step = FetchProgress::Step::Headers;
        // GBK never takes fewer bytes than characters, so the length bounds the text; the cap
        // bounds what a made-up length can make us reserve.
        if (ok && length > 0)
            body.reserve(std::min<qint64>(length, kMaxBodyBytes));
        report();
    };
    hooks.onData = [&](QByteArrayView piece) {
        body.append(piece);
        seen.step = FetchProgress::Step::Body;
        seen.bodyBytes += piece.size();
        seen.textLength = body.decodedLength();
        report();
    };

    const TransferResult result = m_transfer.get(url, hooks);
    PageResult page;
    if (result.status == TransferStatus::Failed) {
        page.failed = true;
        page.error = result.error;
        return page; // a page still failing after its re-issues, or cut off, reads as empty
    }
    page.cancelled = result.status == TransferStatus::Cancelled;
    // Only a 200 is the page asked for; any other final answer counts as a failed page, but
    // its body is still read, as it always was.
    if (result.status == TransferStatus::Completed && result.httpStatus != 200) {
        page.failed = true;
        page.error = QStringLiteral("HTTP %1").arg(result.httpStatus);
    }
    page.text = body.finish(); // already without whitespace
    return page;
}

} // namespace corvane
