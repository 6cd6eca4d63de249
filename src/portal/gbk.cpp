#include "portal/gbk.h"

#include <QHash>
#include <QStringEncoder>

#include <utility>

namespace corvane {
namespace {
constexpr const char* kCodec = "GBK";
}

#ifndef Q_OS_WIN // Windows: gbk_cp936.cpp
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
    // Making an encoder looks the codec up, which costs far more than encoding one unit: a long
    // keyword took seconds. Each unit is encoded once a thread.
    thread_local QHash<char16_t, QByteArray> known;
    if (const auto found = known.constFind(unit.unicode()); found != known.cend())
        return *found;
    QStringEncoder encoder(kCodec);
    QByteArray bytes = encoder.encode(QStringView(&unit, 1));
    if (encoder.hasError() || bytes.isEmpty())
        bytes = QByteArrayLiteral("?");
    known.insert(unit.unicode(), bytes);
    return bytes;
}
#endif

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

namespace {

bool IsWhitespace(char16_t u)
{
    return u == u' ' || (u >= 0x09 && u <= 0x0D);
}

bool IsLeadByte(unsigned char b)
{
    return b >= 0x81 && b <= 0xFE;
}

} // namespace

GbkPageText::GbkPageText()
    : m_decoder(kCodec)
{
}

void GbkPageText::restart()
{
    m_text.clear();
    m_decoded = 0;
    m_decoder.resetState();
    m_pendingLead = false;
}

void GbkPageText::convert(QByteArrayView run)
{
    // Never more characters than bytes, so the converter writes into room made for it.
    const qsizetype at = m_text.size();
    m_text.resize(at + run.size());
    QChar* const begin = m_text.data() + at;
    QChar* const end = m_decoder.appendToBuffer(begin, run);
    m_decoded += end - begin;
    QChar* kept = begin;
    for (QChar* c = begin; c != end; ++c) {
        if (!IsWhitespace(c->unicode()))
            *kept++ = *c;
    }
    m_text.resize(kept - m_text.constData());
}

void GbkPageText::append(QByteArrayView piece)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
    const qsizetype size = piece.size();
    qsizetype i = 0;
    if (m_pendingLead && size > 0) {
        const char pair[2] = {m_lead, piece[0]};
        m_pendingLead = false;
        convert(QByteArrayView(pair, 2));
        i = 1;
    }
    while (i < size) {
        // A run of ASCII: each byte is its character.
        qsizetype start = i;
        while (i < size && bytes[i] < 0x80)
            ++i;
        if (i > start) {
            const qsizetype at = m_text.size();
            m_text.resize(at + (i - start));
            QChar* out = m_text.data() + at;
            for (qsizetype k = start; k < i; ++k) {
                if (!IsWhitespace(bytes[k]))
                    *out++ = QChar(char16_t(bytes[k]));
            }
            m_decoded += i - start;
            m_text.resize(out - m_text.constData());
        }
        // Then whole double-byte characters (their second byte may be ASCII), up to the next ASCII
        // byte that starts a character; a lead byte at the piece's end waits for the next piece.
        start = i;
        while (i < size && bytes[i] >= 0x80) {
            if (!IsLeadByte(bytes[i]))
                ++i;
            else if (i + 1 < size)
                i += 2;
            else
                break;
        }
        if (i > start)
            convert(piece.sliced(start, i - start));
        if (i == size - 1 && IsLeadByte(bytes[i])) {
            m_lead = piece[i];
            m_pendingLead = true;
            ++i;
        }
    }
}

QString GbkPageText::finish()
{
    if (m_pendingLead) {
        // A dangling lead byte.
        m_pendingLead = false;
        m_text += QChar(QChar::ReplacementCharacter);
        ++m_decoded;
    }
    m_decoder.resetState();
    return std::exchange(m_text, QString());
}

} // namespace corvane
