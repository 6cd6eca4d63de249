#include "portal/gbk.h"

#include <QStringEncoder>

namespace corvane {
namespace {
constexpr const char* kCodec = "GBK";
}

bool GbkAvailable(QString* error)
{
    QStringEncoder encoder(kCodec);
    QStringDecoder decoder(kCodec);
    const bool ok = encoder.isValid() && decoder.isValid()
                    && encoder.encode(QStringView(u"\u624B")) == QByteArray("\xCA\xD6");
    if (!ok && error)
        *error = QStringLiteral("GBK (code page 936) conversion is not available in this Qt build (ICU missing).");
    return ok;
}

QByteArray EncodeGbkUnit(QChar unit)
{
    if (unit.isSurrogate())
        return QByteArrayLiteral("?");
    QStringEncoder encoder(kCodec);
    QByteArray bytes = encoder.encode(QStringView(&unit, 1));
    if (encoder.hasError() || bytes.isEmpty())
        return QByteArrayLiteral("?");
    return bytes;
}

GbkDecoder::GbkDecoder()
    : m_decoder(kCodec)
{
}

QString GbkDecoder::decode(QByteArrayView piece)
{
    if (piece.isEmpty())
        return {};
    // Track whether the piece ends inside a double-byte character, so finish() can tell.
    qsizetype i = 0;
    bool lead = m_pendingLead;
    if (lead) {
        lead = false;
        i = 1;
    }
    for (; i < piece.size(); ++i) {
        const auto b = static_cast<unsigned char>(piece[i]);
        if (b >= 0x81 && b <= 0xFE) {
            if (i + 1 < piece.size())
                ++i;
            else
                lead = true;
        }
    }
    m_pendingLead = lead;
    return m_decoder.decode(piece);
}

QString GbkDecoder::finish()
{
    if (!m_pendingLead)
        return {};
    m_pendingLead = false;
    m_decoder.resetState();
    return QString(QChar(QChar::ReplacementCharacter));
}

} // namespace corvane
