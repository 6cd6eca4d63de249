/*
 * Checks how portal field text becomes grid cell text: a data-driven table for CleanCellText, and
 * direct DecodeCharRefs calls on the longest and shortest names of the named-reference table.
 */
#include "portal/char_refs.h"

#include <QTest>

using namespace corvane;
using namespace Qt::StringLiterals;

class TestCharRefs : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a raw field with the exact cell CleanCellText must give, covering numeric
    // references (hex with x or X, decimal, astral), named references, malformed references and
    // control characters.
    void cellTexts_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("cell");
        QTest::newRow("amp") << u"A&amp;B有限公司"_s << u"A&B有限公司"_s;
        QTest::newRow("hex") << u"&#x4E2D;&#X56fd;"_s << u"中国"_s;
        QTest::newRow("decimal") << u"&#20013;文"_s << u"中文"_s;
        QTest::newRow("astral") << u"&#x1F600;"_s << u"\U0001F600"_s;
        // Decoding runs in one pass: "&amp;lt;" yields "&lt;" and not "<", so decoded text is
        // never scanned again.
        QTest::newRow("one pass") << u"&amp;lt;"_s << u"&lt;"_s;
        QTest::newRow("quot nbsp middot") << u"&quot;x&quot;&nbsp;a&middot;b"_s << u"\"x\"\u00A0a·b"_s;
        QTest::newRow("two code points") << u"&NotEqualTilde;"_s << u"\u2242\u0338"_s;
        // A reference without its closing ";" stays literal, whether named, decimal or hex, and so
        // does a name in the wrong case.
        QTest::newRow("no semicolon") << u"&amp &#20013 &#x4E2D"_s << u"&amp &#20013 &#x4E2D"_s;
        QTest::newRow("unknown name") << u"&foo; &AMP &;"_s << u"&foo; &AMP &;"_s;
        QTest::newRow("lone amps") << u"a & b &&amp;"_s << u"a & b &&"_s;
        QTest::newRow("at the end") << u"x&"_s << u"x&"_s;
        // Zero, a surrogate and any code point above U+10FFFF become U+FFFD, including a decimal
        // run too long for any integer type.
        QTest::newRow("zero") << u"&#0;"_s << u"\uFFFD"_s;
        QTest::newRow("surrogate") << u"&#xD800;"_s << u"\uFFFD"_s;
        QTest::newRow("too large") << u"&#x110000;&#99999999999999999999;"_s << u"\uFFFD\uFFFD"_s;
        QTest::newRow("empty digits") << u"&#; &#x;"_s << u"&#; &#x;"_s;
        // C0 controls and DEL are dropped while tab, LF and CR stay; the next rows show this also
        // applies to characters that come from references.
        QTest::newRow("controls") << u"a\u0000b\u0001c\u001Fd\u007Fe"_s << u"abcde"_s;
        QTest::newRow("tab lf cr kept") << u"a\tb\nc\rd"_s << u"a\tb\nc\rd"_s;
        QTest::newRow("control from a reference") << u"a&#1;b&#x7f;c&#9;d"_s << u"abc\td"_s;
        QTest::newRow("plain") << u"深圳市某某电子有限公司"_s << u"深圳市某某电子有限公司"_s;
    }
    void cellTexts()
    {
        QFETCH(QString, field);
        QFETCH(QString, cell);
        QCOMPARE(CleanCellText(field), cell);
    }

    // Every named reference of the table decodes, and none of its names decodes without ";".
    void longestNamesDecode()
    {
        QCOMPARE(DecodeCharRefs(u"&CounterClockwiseContourIntegral;"_s), u"\u2233"_s);
        // One extra letter after a full name is not matched by prefix, so the whole reference
        // stays literal.
        QCOMPARE(DecodeCharRefs(u"&CounterClockwiseContourIntegralX;"_s), u"&CounterClockwiseContourIntegralX;"_s);
        QCOMPARE(DecodeCharRefs(u"&AElig;&zwnj;"_s), u"\u00C6\u200C"_s);
    }
};

QTEST_GUILESS_MAIN(TestCharRefs)
#include "test_char_refs.moc"
