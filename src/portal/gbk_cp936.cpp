#include <QtGlobal>

#ifdef Q_OS_WIN

#include "portal/gbk.h"

#include <windows.h>

namespace corvane {
namespace {

constexpr UINT kCodePage = 936;

bool IsLead(unsigned char b)
{
    return b >= 0x81 && b <= 0xFE;
}

bool IsTrail(unsigned char b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

// Length of the character at bytes[0]: 2 for a lead byte with its trail byte, 1 for anything
// else. A lead byte followed by a byte that cannot trail it is one bad character on its own, and
// the byte after it starts the next character, as ICU reads GBK.
qsizetype CharLength(const unsigned char* bytes, qsizetype size)
{
    return IsLead(bytes[0]) && size > 1 && IsTrail(bytes[1]) ? 2 : 1;
}

// The character code page 936 gives for bytes it has none for, without MB_ERR_INVALID_CHARS.
wchar_t DefaultUnit()
{
    static const wchar_t unit = [] {
        CPINFOEXW info{};
        return GetCPInfoExW(kCodePage, 0, &info) ? info.UnicodeDefaultChar : L'?';
    }();
    return unit;
}

// One well-formed character (or a single high byte) through the code page; U+FFFD when the code
// page has no character for it. Strict first; a few bytes (0xFF: U+F8F5, as ICU reads it) convert
// only without the flag, and then an unmapped one comes back as the default character.
QChar* ConvertOne(const unsigned char* bytes, qsizetype length, QChar* out)
{
    const auto* chars = reinterpret_cast<const char*>(bytes);
    wchar_t unit = 0;
    const bool converted =
        !(length == 1 && IsLead(bytes[0]))
        && (MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, chars, int(length), &unit, 1) == 1
            || (MultiByteToWideChar(kCodePage, 0, chars, int(length), &unit, 1) == 1 && unit != L'?'
                && unit != DefaultUnit()));
    *out++ = converted ? QChar(char16_t(unit)) : QChar(QChar::ReplacementCharacter);
    return out;
}

// Whole characters only: ASCII as it is, the high-byte characters in runs through the code page,
// each run again character by character when the code page refuses one of them.
QChar* ConvertWhole(const unsigned char* bytes, qsizetype size, QChar* out)
{
    qsizetype i = 0;
    while (i < size) {
        if (bytes[i] < 0x80) {
            *out++ = QChar(char16_t(bytes[i++]));
            continue;
        }
        const qsizetype start = i;
        bool wellFormed = true;
        while (i < size && bytes[i] >= 0x80) {
            const qsizetype length = CharLength(bytes + i, size - i);
            if (length == 1 && IsLead(bytes[i]))
                wellFormed = false;
            i += length;
        }
        const int written = wellFormed ? MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS,
                                                             reinterpret_cast<const char*>(bytes + start),
                                                             int(i - start), reinterpret_cast<wchar_t*>(out),
                                                             int(i - start))
                                       : 0;
        if (written > 0) {
            out += written;
            continue;
        }
        for (qsizetype k = start; k < i;) {
            const qsizetype length = CharLength(bytes + k, i - k);
            out = ConvertOne(bytes + k, length, out);
            k += length;
        }
    }
    return out;
}

} // namespace

bool GbkAvailable(QString* error)
{
    const wchar_t hand = L'\u624B';
    char bytes[2] = {};
    BOOL usedDefault = FALSE;
    const bool ok = IsValidCodePage(kCodePage)
                    && WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, &hand, 1, bytes, 2, nullptr, &usedDefault) == 2
                    && !usedDefault && bytes[0] == '\xCA' && bytes[1] == '\xD6';
    if (!ok && error)
        *error = QStringLiteral("GBK conversion is not available: this Windows has no code page 936 "
                                "(Chinese, Simplified GBK) installed.");
    return ok;
}

QByteArray EncodeGbkUnit(QChar unit)
{
    if (unit.isSurrogate())
        return QByteArrayLiteral("?");
    const wchar_t wide = wchar_t(unit.unicode());
    char bytes[2] = {};
    BOOL usedDefault = FALSE;
    // No best fit: a look-alike (U+30FB as the middle dot) would search for another text.
    const int length = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, 2, nullptr, &usedDefault);
    if (length <= 0 || usedDefault)
        return QByteArrayLiteral("?");
    return QByteArray(bytes, length);
}

Cp936Decoder::Cp936Decoder(const char*) {}

QChar* Cp936Decoder::appendToBuffer(QChar* out, QByteArrayView piece)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
    qsizetype size = piece.size();
    if (size == 0)
        return out;
    if (m_pendingLead) {
        m_pendingLead = false;
        if (IsTrail(bytes[0])) {
            const unsigned char pair[2] = {static_cast<unsigned char>(m_lead), bytes[0]};
            out = ConvertWhole(pair, 2, out);
            ++bytes;
            --size;
        } else {
            *out++ = QChar(QChar::ReplacementCharacter); // the byte after it starts a character
        }
    }
    // A lead byte at the end is kept for the next piece, unless the byte before makes it a trail.
    qsizetype whole = 0;
    while (whole < size) {
        const qsizetype length = CharLength(bytes + whole, size - whole);
        if (length == 1 && IsLead(bytes[whole]) && whole + 1 == size) {
            m_lead = char(bytes[whole]);
            m_pendingLead = true;
            break;
        }
        whole += length;
    }
    return ConvertWhole(bytes, whole, out);
}

QString Cp936Decoder::decode(QByteArrayView piece)
{
    QString text(piece.size() + 1, Qt::Uninitialized);
    QChar* const end = appendToBuffer(text.data(), piece);
    text.truncate(end - text.constData());
    return text;
}

} // namespace corvane

#endif // Q_OS_WIN
