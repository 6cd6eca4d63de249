/*
 * Turns HTML character references into the characters they stand for and strips control characters
 * from cell text. DecodeCharRefs scans for each "&", copies the text before it, and lets
 * ReadNumeric or ReadNamed append the decoded character and report how much they consumed. When
 * neither recognises a reference, the "&" is kept as it is. CleanCellText decodes first and then
 * filters the result.
 */
#include "portal/char_refs.h"

#include <algorithm>
#include <iterator>

namespace corvane {

namespace {

struct NamedRef
{
    const char16_t* name; // without "&", with ";"
    const char16_t* value;
};

// std::lower_bound below searches this array, so its entries must be in ascending order of
// QStringView::compare on name.
const NamedRef kNamedRefs[] = {
#include "portal/char_ref_table.inc"
};

// The longest name in the table, ";" included.
constexpr qsizetype kLongestName = 33;

bool IsAsciiAlnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

int HexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// A numeric reference at text[at] == '&', '#' next. Returns its length, or 0 when it is none.
qsizetype ReadNumeric(QStringView text, qsizetype at, QString& out)
{
    // Skips the "&#" prefix.
    qsizetype i = at + 2;
    const bool hex = i < text.size() && (text[i] == u'x' || text[i] == u'X');
    if (hex)
        ++i;
    const qsizetype digitsStart = i;
    char32_t value = 0;
    bool tooLarge = false;
    for (; i < text.size(); ++i) {
        const int digit = hex ? HexValue(text[i]) : (text[i] >= u'0' && text[i] <= u'9' ? text[i].unicode() - u'0' : -1);
        if (digit < 0)
            break;
        // Once the value passes U+10FFFF, further digits are still consumed but no longer added,
        // so the value cannot overflow; "&#99999999;" gives U+FFFD.
        if (!tooLarge) {
            value = value * (hex ? 16 : 10) + char32_t(digit);
            tooLarge = value > 0x10FFFF;
        }
    }
    // With no digits, no text left, or no ";" it is not a reference; "&#x;" returns 0.
    if (i == digitsStart || i >= text.size() || text[i] != u';')
        return 0;
    if (tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        value = 0xFFFD;
    out.append(QString::fromUcs4(&value, 1));
    return i + 1 - at;
}

// A named reference at text[at] == '&'. Returns its length, or 0 when it is none.
qsizetype ReadNamed(QStringView text, qsizetype at, QString& out)
{
    qsizetype i = at + 1;
    // The scan is bounded by kLongestName, so a long run of letters is not looked up.
    while (i < text.size() && i - at <= kLongestName && IsAsciiAlnum(text[i]))
        ++i;
    if (i == at + 1 || i >= text.size() || text[i] != u';')
        return 0;
    // The ";" at i is included, matching the table's names.
    const QStringView name = text.mid(at + 1, i - at);
    const auto found = std::lower_bound(std::begin(kNamedRefs), std::end(kNamedRefs), name,
                                        [](const NamedRef& ref, QStringView key) {
                                            return QStringView(ref.name).compare(key) < 0;
                                        });
    if (found == std::end(kNamedRefs) || QStringView(found->name) != name)
        return 0;
    out.append(QStringView(found->value));
    return i + 1 - at;
}

} // namespace

QString DecodeCharRefs(const QString& text)
{
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    const QStringView view(text);
    while (amp >= 0) {
        out.append(view.mid(done, amp - done));
        qsizetype length = 0;
        // A final "&" has no next character and stays literal.
        if (amp + 1 < view.size())
            length = view[amp + 1] == u'#' ? ReadNumeric(view, amp, out) : ReadNamed(view, amp, out);
        if (length == 0) {
            out.append(u'&');
            length = 1;
        }
        // Decoded output is never rescanned, so "&amp;lt;" yields "&lt;".
        done = amp + length;
        amp = text.indexOf(u'&', done);
    }
    out.append(view.mid(done));
    return out;
}

QString CleanCellText(const QString& text)
{
    QString cell = DecodeCharRefs(text);
    // Runs after decoding, so a control character produced by "&#1;" is removed as well.
    cell.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7F;
    });
    return cell;
}

} // namespace corvane
