#pragma once

// Windows only: Qt without ICU has no GBK converter there, so GBK goes through the system's
// code page 936 (MultiByteToWideChar / WideCharToMultiByte), in the shape of QStringDecoder's
// calls that the GBK unit uses.

#include <QByteArrayView>
#include <QString>

namespace corvane {

class Cp936Decoder
{
public:
    // Takes the codec name QStringDecoder would, so both construct alike; it is always GBK.
    explicit Cp936Decoder(const char* codec);

    // A lead byte at the piece's end waits for the next piece.
    QString decode(QByteArrayView piece);
    // Writes at most piece.size() + 1 characters (one more only after a waiting lead byte).
    QChar* appendToBuffer(QChar* out, QByteArrayView piece);
    // Forgets a waiting lead byte.
    void resetState() { m_pendingLead = false; }

private:
    char m_lead = 0;
    bool m_pendingLead = false;
};

} // namespace corvane
