#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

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

} // namespace corvane
