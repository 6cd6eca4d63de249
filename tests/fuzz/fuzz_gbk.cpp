// The streaming GBK decoder gives the same text however the body is cut into pieces.
// Input: one byte n, then n % 16 bytes giving the sizes of the pieces after the first
// (the last piece takes the rest), then the body.

#include "fuzz_check.h"
#include "portal/gbk.h"
#include "portal/text_ops.h"

#include <QByteArrayView>
#include <QList>

using namespace corvane;

namespace {

QString decodeWhole(QByteArrayView body)
{
    GbkDecoder decoder;
    QString text = decoder.decode(body);
    text += decoder.finish();
    return text;
}

QString decodePieces(const QList<QByteArrayView>& pieces)
{
    GbkDecoder decoder;
    QString text;
    for (QByteArrayView piece : pieces)
        text += decoder.decode(piece);
    text += decoder.finish();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t cuts = std::min<size_t>(data[0] % 16, size - 1);
    const QByteArrayView body(reinterpret_cast<const char*>(data) + 1 + cuts, qsizetype(size - 1 - cuts));

    QList<QByteArrayView> pieces;
    qsizetype at = 0;
    for (size_t k = 0; k < cuts; ++k) {
        const qsizetype length = std::min<qsizetype>(data[1 + k], body.size() - at);
        pieces.append(body.sliced(at, length));
        at += length;
    }
    pieces.append(body.sliced(at));

    const QString whole = decodeWhole(body);
    FUZZ_CHECK(whole.size() <= body.size() + 1);
    for (QChar c : whole)
        FUZZ_CHECK(!c.isSurrogate());

    FUZZ_CHECK(decodePieces(pieces) == whole);

    // Byte by byte too, where that stays quick.
    if (body.size() <= 2048) {
        QList<QByteArrayView> bytes;
        for (qsizetype k = 0; k < body.size(); ++k)
            bytes.append(body.sliced(k, 1));
        FUZZ_CHECK(decodePieces(bytes) == whole);
    }

    // A body issued again after a broken-off attempt starts from nothing.
    GbkBody again;
    again.append(body.first(std::min<qsizetype>(body.size(), 3)));
    again.restart();
    for (QByteArrayView piece : pieces)
        again.append(piece);
    FUZZ_CHECK(again.size() <= whole.size());
    FUZZ_CHECK(again.finish() == whole);
    FUZZ_CHECK(again.finish().isEmpty());

    // The page text decodes and compacts in one pass: the same as StrReplace over the decoded
    // body, however it is cut, and it counts the characters before compacting.
    GbkPageText page;
    page.append(body.first(std::min<qsizetype>(body.size(), 5)));
    page.restart();
    for (QByteArrayView piece : pieces)
        page.append(piece);
    const QString compact = page.finish();
    FUZZ_CHECK(compact == StrReplace(whole));
    FUZZ_CHECK(page.decodedLength() == whole.size());
    if (body.size() <= 2048) {
        GbkPageText bytewise;
        for (qsizetype k = 0; k < body.size(); ++k)
            bytewise.append(body.sliced(k, 1));
        FUZZ_CHECK(bytewise.finish() == StrReplace(whole));
    }
    return 0;
}
