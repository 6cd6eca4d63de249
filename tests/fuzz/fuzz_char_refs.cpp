// The character-reference decoder against a plain reading of the same rules, plus a round trip:
// any text written as numeric references decodes back to itself.

#include "fuzz_check.h"
#include "portal/char_refs.h"

#include <QHash>
#include <QStringView>

using namespace corvane;

namespace {

// Pairs a reference name with its replacement text. The lookup in referenceAt builds its key from
// the name plus the closing ';' but without the '&', so the table's names must be stored that way.
struct NamedRef
{
    const char16_t* name;
    const char16_t* value;
};

const NamedRef kNamedRefs[] = {
#include "portal/char_ref_table.inc"
};

// Builds the hash once, on the first call, through a function-local static. Later calls reuse it.
// If a name appears twice in the table, QHash::insert keeps the last value.
const QHash<QString, QString>& namedRefs()
{
    static const QHash<QString, QString> refs = [] {
        QHash<QString, QString> map;
        for (const NamedRef& ref : kNamedRefs)
            map.insert(QString::fromUtf16(ref.name), QString::fromUtf16(ref.value));
        return map;
    }();
    return refs;
}

bool isAsciiAlnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Decimal digits always count as digits; a–f and A–F count only when hex is true.
bool isDigitOf(QChar c, bool hex)
{
    return (c >= u'0' && c <= u'9') || (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
}

// The reference at text[at] == '&' as (length, value); length 0 when there is none.
std::pair<qsizetype, QString> referenceAt(QStringView text, qsizetype at)
{
    // Numeric form, traced for "&#x41;": hex is true, digits start at 3, end stops on the ';' at
    // 5, and the number "41" gives U+0041. The result is (6, "A").
    qsizetype end = at + 1;
    if (end < text.size() && text[end] == u'#') {
        ++end;
        const bool hex = end < text.size() && (text[end] == u'x' || text[end] == u'X');
        if (hex)
            ++end;
        const qsizetype digits = end;
        while (end < text.size() && isDigitOf(text[end], hex))
            ++end;
        // A reference needs at least one digit and a closing ';'. Otherwise the length is 0, and
        // plainDecode copies the '&' as plain text.
        if (end == digits || end >= text.size() || text[end] != u';')
            return {0, {}};
        // Leading zeros aside, anything past eight digits is above U+10FFFF anyway.
        QStringView number = text.mid(digits, end - digits);
        // One digit is always kept, so "&#0000;" reduces to "0", which becomes U+FFFD below.
        while (number.size() > 1 && number.front() == u'0')
            number = number.mid(1);
        // Nine significant digits already exceed U+10FFFF in either base. Substituting 0x110000
        // forces the replacement character and keeps toULongLong away from very long numbers.
        const qulonglong value = number.size() > 8 ? 0x110000 : number.toULongLong(nullptr, hex ? 16 : 10);
        char32_t code = char32_t(value);
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            code = 0xFFFD;
        return {end + 1 - at, QString::fromUcs4(&code, 1)};
    }
    // Named form: a run of ASCII letters and digits, then ';'. For "&amp;", end stops at 4 and the
    // key is "amp;".
    while (end < text.size() && isAsciiAlnum(text[end]))
        ++end;
    if (end >= text.size() || text[end] != u';')
        return {0, {}};
    const auto found = namedRefs().constFind(text.mid(at + 1, end - at).toString());
    if (found == namedRefs().constEnd())
        return {0, {}};
    return {end + 1 - at, *found};
}

QString plainDecode(const QString& text)
{
    QString out;
    // Scans left to right and never rescans decoded output. So "&amp;lt;" yields "&lt;", not "<".
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == u'&') {
            const auto [length, value] = referenceAt(text, i);
            if (length > 0) {
                out += value;
                i += length;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Decoding must never lengthen the text, and it must agree with plainDecode on every input.
    const QString text = fuzz::Utf8Text(data, size);
    const QString decoded = DecodeCharRefs(text);
    FUZZ_CHECK(decoded.size() <= text.size());
    FUZZ_CHECK(decoded == plainDecode(text));

    // Cleaned cells may hold tab, LF and CR, but no other C0 control character and no DEL.
    const QString cell = CleanCellText(text);
    for (QChar c : cell)
        FUZZ_CHECK(!((c < u'\x20' && c != u'\t' && c != u'\n' && c != u'\r') || c == u'\x7f'));

    // Written as references, every character comes back (U+0000 comes back as U+FFFD).
    QString written;
    // Alternates hex and decimal, starting with hex, so both branches get checked. For example,
    // "Ab" is written as "&#x41;&#98;".
    bool hex = false;
    for (char32_t code : text.toUcs4()) {
        hex = !hex;
        written += hex ? QStringLiteral("&#x") : QStringLiteral("&#");
        // QString::number writes lower-case hex digits, which isDigitOf accepts.
        written += QString::number(code, hex ? 16 : 10);
        written += u';';
    }
    QString expected = text;
    // A zero code point decodes to U+FFFD, so the expected text needs the same substitution.
    expected.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    FUZZ_CHECK(DecodeCharRefs(written) == expected);
    return 0;
}
