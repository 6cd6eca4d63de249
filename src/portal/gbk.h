#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <utility>

#ifdef Q_OS_WIN
#include "portal/gbk_cp936.h"
#endif

namespace corvane {

#ifdef Q_OS_WIN
using GbkConverter = Cp936Decoder;
#else
using GbkConverter = QStringDecoder;
#endif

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
    GbkConverter m_decoder;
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

// A page's text as it arrives, decoded from GBK and stripped of the six whitespace characters
// (space, tab, LF, VT, FF, CR) in one pass: the same text as StrReplace over the decoded body,
// without the copies. ASCII bytes are taken as they are; only the double-byte runs go through
// the converter.
class GbkPageText
{
public:
    GbkPageText();
    void restart();
    void reserve(qsizetype bytes) { m_text.reserve(bytes); }
    void append(QByteArrayView piece);
    // Characters decoded so far, whitespace included.
    qsizetype decodedLength() const { return m_decoded; }
    // The whole text; empty afterwards.
    QString finish();

private:
    // Converts a run of whole double-byte characters (and stray high bytes) onto the text.
    void convert(QByteArrayView run);

    QString m_text;
    qsizetype m_decoded = 0;
    GbkConverter m_decoder;
    char m_lead = 0;
    bool m_pendingLead = false;
};

} // namespace corvane
