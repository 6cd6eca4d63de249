#include "portal/page_reader.h"

#include "portal/gbk.h"
#include "portal/text_ops.h"
#include "portal/transfer.h"

namespace corvane {

PageReader::PageReader(Transfer& transfer)
    : m_transfer(transfer)
{
}

PageResult PageReader::FetchPage(const QString& url)
{
    GbkBody body;
    TransferHooks hooks;
    hooks.onAttempt = [&] { body.restart(); };
    hooks.onHeaders = [&](const TransferResult& head) {
        // GBK never takes fewer bytes than characters, so the length bounds the text.
        bool ok = false;
        const qint64 length = head.contentLength.toLongLong(&ok);
        if (ok && length > 0 && length < (64 << 20))
            body.reserve(length);
    };
    hooks.onData = [&](QByteArrayView piece) { body.append(piece); };

    const TransferResult result = m_transfer.get(url, hooks);
    PageResult page;
    if (result.status == TransferStatus::Failed) {
        page.failed = true;
        return page; // a failed page reads as empty
    }
    page.text = StrReplace(body.finish());
    return page;
}

} // namespace corvane
