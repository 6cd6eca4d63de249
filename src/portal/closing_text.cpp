#include "portal/closing_text.h"

namespace corvane {
namespace {

constexpr QStringView kMeta = u".^$|()[]{}*+?";

bool isMeta(QChar c)
{
    return kMeta.contains(c);
}

// The index just past the escape or class that starts at i, or i + 1 for any other character.
qsizetype skipAtom(const QString& p, qsizetype i)
{
    if (p[i] == u'\\')
        return qMin(i + 2, p.size());
    if (p[i] != u'[')
        return i + 1;
    qsizetype j = i + 1;
    if (j < p.size() && p[j] == u'^')
        ++j;
    if (j < p.size() && p[j] == u']') // a leading ] is a member of the class
        ++j;
    while (j < p.size() && p[j] != u']')
        j += p[j] == u'\\' ? 2 : 1;
    return qMin(j + 1, p.size());
}

// Whether the '(' at i opens a capturing group: plain, or named (?<n>, (?P<n>, (?'n'.
bool opensCapture(const QString& p, qsizetype i)
{
    const QStringView rest = QStringView(p).mid(i + 1);
    if (!rest.startsWith(u'?'))
        return !rest.startsWith(u'*'); // (*VERB) is no group
    if (rest.startsWith(u"?P<") || rest.startsWith(u"?'"))
        return true;
    return rest.startsWith(u"?<") && !rest.startsWith(u"?<=") && !rest.startsWith(u"?<!");
}

} // namespace

QString ClosingTextOf(const QString& pattern)
{
    const QString& p = pattern;
    qsizetype i = 0;
    while (i < p.size() && !(p[i] == u'(' && opensCapture(p, i)))
        i = skipAtom(p, i);
    if (i >= p.size())
        return {};
    int depth = 0;
    for (; i < p.size(); i = skipAtom(p, i)) {
        if (p[i] == u'(')
            ++depth;
        else if (p[i] == u')' && --depth == 0)
            break;
    }
    if (i >= p.size())
        return {};
    QString closing;
    for (++i; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == u'\\') {
            if (i + 1 >= p.size() || p[i + 1].isLetterOrNumber())
                return {};
            closing += p[++i];
        } else if (isMeta(c)) {
            return {};
        } else {
            closing += c;
        }
    }
    return closing;
}

QString CutAtClosingText(const QString& capture, const QString& closing)
{
    if (closing.isEmpty())
        return capture;
    const qsizetype at = capture.indexOf(closing, 0, Qt::CaseInsensitive);
    return at < 0 ? capture : capture.left(at);
}

} // namespace corvane
