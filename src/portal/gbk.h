#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <utility>

namespace corvane {

// Code page 936 conversion in one place, so a platform without ICU can supply it another way.

// True when the GBK converter is available; otherwise fills *error with a message for the user.
bool GbkAvailable(QString* error = nullptr);

// The GBK bytes of one UTF-16 code unit; "?" for a unit GBK cannot represent (lone surrogates too).
QByteArray EncodeGbkUnit(QChar unit);

// Stateful decoder for one body: a double-byte character split between two pieces decodes
// whole; undecodable bytes become U+FFFD without swallowing the characters after them.
class GbkDecoder
{
public:
    GbkDecoder();
    QString decode(QByteArrayView piece);
    // Ends the body: a dangling lead byte becomes U+FFFD.
    QString finish();

private:
    QStringDecoder m_decoder;
    bool m_pendingLead = false;
};

// A body as it arrives: pieces decoded in order; restart() when the request is issued again.
class GbkBody
{
public:
    void restart()
    {
        m_text.clear();
        m_decoder = GbkDecoder();
    }
    void reserve(qsizetype characters) { m_text.reserve(characters); }
    void append(QByteArrayView piece) { m_text += m_decoder.decode(piece); }
    qsizetype size() const { return m_text.size(); }
    // The whole text; the body is empty afterwards.
    QString finish()
    {
        m_text += m_decoder.finish();
        return std::exchange(m_text, QString());
    }

private:
    QString m_text;
    GbkDecoder m_decoder;
};

} // namespace corvane
