/*
 * Qt Test cases that fix the behaviour of the text helpers. StrReplace strips whitespace, delhtml
 * and delscript strip markup, and getstr, Matches, CaptureAll and CaptureFirst run pattern
 * searches. GbkDecoder, GbkPageText and EncodeGbkUnit handle GBK. Each test slot has a matching
 * _data slot whose rows QTest feeds through QFETCH one at a time, so a new case is a new row with
 * no new code. The pattern tests take QRegularExpression, built case-insensitive, as the reference
 * for what getstr must return. They also check how a search ends through MatchEnd: finished, over
 * a limit, or cancelled from another thread. The GBK tests feed the same bytes whole, byte by byte
 * and through the page-text path, so a character split between reads must decode the same on every
 * path.
 */
#include "portal/gbk.h"
#include "portal/pattern_match.h"
#include "portal/text_ops.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace corvane;
using namespace Qt::StringLiterals;

// Every slot is private so QTest runs it. A slot ending in _data only builds the table for the
// slot of the same name without the suffix.
class TestTextOps : public QObject
{
    Q_OBJECT

private slots:
    void strReplace_data();
    void strReplace();
    void delhtml_data();
    void delhtml();
    void delscript_data();
    void delscript();
    void getstr_data();
    void getstr();
    void getstrSurvivesHugeInput();
    void getstrAsQRegularExpression_data();
    void getstrAsQRegularExpression();
    void searchEnds_data();
    void searchEnds();
    void stopEndsASlowSearch_data();
    void stopEndsASlowSearch();
    void gbkDecoder_data();
    void gbkDecoder();
    void gbkOddBytes_data();
    void gbkOddBytes();
    void gbkUnmappableUnits_data();
    void gbkUnmappableUnits();
};

void TestTextOps::strReplace_data()
{
    // Each row gives an input and the exact string StrReplace must return for it.
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Space, tab, CR and LF are deleted outright, not collapsed to one space: "a b\tc\r\nd"
    // becomes "abcd".
    QTest::newRow("four kinds between letters") << "a b\tc\r\nd" << "abcd";
    QTest::newRow("vertical tab and form feed") << "a\vb\fc" << "abc";
    QTest::newRow("only whitespace") << " \t\r\n\v\f" << "";
    // Only ASCII whitespace is removed; U+00A0 and U+3000 must come through untouched.
    QTest::newRow("no-break and ideographic spaces stay") << u"a\u00A0b\u3000c"_s << u"a\u00A0b\u3000c"_s;
    // The entity text is not decoded, so only the literal space after it goes.
    QTest::newRow("entity stays") << "a&nbsp; b" << "a&nbsp;b";
    // Whitespace inside tags and between attributes is removed as well, so markup is compacted
    // rather than kept readable.
    QTest::newRow("markup compacts") << "<a  href=\"x\"\n>t</a >" << "<ahref=\"x\">t</a>";
}

void TestTextOps::strReplace()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(StrReplace(in), out);
}

void TestTextOps::delhtml_data()
{
    // The expected outputs pin down what delhtml counts as a tag and which entities it rewrites.
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // "&quot;" becomes “ and "&nbsp;" becomes nothing, while the <b> tags are dropped.
    QTest::newRow("tags and entities") << "<b>x</b>&quot;y&quot;&nbsp;z" << u"x“y“z"_s;
    // A tag needs at least one character between '<' and '>', so "<>" is left as text.
    QTest::newRow("empty brackets stay") << "a<>b" << "a<>b";
    // The tag starts at '<', takes at least one character (here the '>' itself), and then runs to
    // the next '>'. So "<>b>" goes as one tag and "ac" is left.
    QTest::newRow("tag runs to the next > after one char") << "a<>b>c" << "ac";
    // Only the lowercase spellings of the two entities are replaced; tag matching, by contrast,
    // ignores case.
    QTest::newRow("entities are case-sensitive") << "&QUOT;&NBSP;" << "&QUOT;&NBSP;";
    QTest::newRow("capital tags removed") << "<B>x</B>" << "x";
    QTest::newRow("other entities stay") << "&lt;b&gt;" << "&lt;b&gt;";
    QTest::newRow("entity never becomes a tag") << "&quot;<i>&quot;" << u"““"_s;
    // With no closing '>' nothing is removed.
    QTest::newRow("unclosed tag stays") << "a<b" << "a<b";
}

void TestTextOps::delhtml()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(corvane::delhtml(in), out);
}

void TestTextOps::delscript_data()
{
    // The rows fix how delscript finds a script block: where it starts, where it ends and what
    // ignores case.
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("block") << "a<script>var x=1;</script>b" << "ab";
    QTest::newRow("any case") << "a<SCRIPT type=x>1</Script>b" << "ab";
    QTest::newRow("empty block") << "a<script></script>b" << "ab";
    // The match is lazy, so each block ends at its own closer and the "k" between two blocks
    // survives.
    QTest::newRow("two blocks, lazy") << "<script>1</script>k<script>2</script>" << "k";
    // A block with no closer is left whole.
    QTest::newRow("unclosed stays") << "a<script>x" << "a<script>x";
}

void TestTextOps::delscript()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(corvane::delscript(in), out);
}

void TestTextOps::getstr_data()
{
    // getstr returns capture group 1 of each non-overlapping match, in order.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("captures");
    const QString count = u"共找到<em>(.{1,6})</em>条符合"_s;
    QTest::newRow("count, tags in capitals") << u"x共找到<EM>128</EM>条符合y"_s << count << QStringList{"128"};
    // When nothing matches, the result is the one-item list {"0"}, not an empty list, so a caller
    // reading a count gets zero.
    QTest::newRow("no match") << "nothing" << count << QStringList{"0"};
    QTest::newRow("empty text") << "" << count << QStringList{"0"};
    QTest::newRow("three matches in order") << "<i>a</i><i>b</i><i>c</i>" << "<i>(.)</i>" << QStringList{"a", "b", "c"};
    // The bounded greedy group reaches as far as it can: "ab][cd" is six characters, within {1,6},
    // so it ends at the last ']'.
    QTest::newRow("greedy bounded group takes the last closer in reach")
        << "[ab][cd]" << "\\[(.{1,6})\\]" << QStringList{"ab][cd"};
    QTest::newRow("first group only") << "k1=v1" << "(k\\d)=(v\\d)" << QStringList{"k1"};
    // The search resumes after each match, so "aaaa" yields two "aa", not three overlapping ones.
    QTest::newRow("non-overlapping") << "aaaa" << "(aa)" << QStringList{"aa", "aa"};
    // The bound counts QString characters, so four Chinese characters satisfy {4}.
    QTest::newRow("bounds count characters, not bytes") << u"<b>手机手机</b>"_s << "<b>(.{4})</b>" << QStringList{u"手机手机"_s};
    // A pattern that fails to compile gives the same {"0"} as a miss rather than an error.
    QTest::newRow("invalid pattern is no match") << "abc" << "(a" << QStringList{"0"};
}

void TestTextOps::getstr()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QStringList, captures);
    QCOMPARE(corvane::getstr(text, pattern), captures);
}

void TestTextOps::getstrSurvivesHugeInput()
{
    // The introduction patterns use an unbounded group over whole pages.
    const QString page = "<h3>x</h3>" + QString(2'000'000, QChar('a')) + "</p></div><table";
    // The unbounded group spans a two-million-character run; the whole run must come back as one
    // capture.
    const QStringList r = corvane::getstr(page, "</h3>(.{1,})</p></div><table");
    QCOMPARE(r.size(), 1);
    QCOMPARE(r.first().size(), 2'000'000);
}

// The page patterns go to PCRE2 directly; what they find is what QRegularExpression's global
// match found, empty matches and surrogate pairs included.
void TestTextOps::getstrAsQRegularExpression_data()
{
    // Only the text and pattern are given; the expected captures are computed from
    // QRegularExpression in the test slot.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("empty matches everywhere") << "abc" << "()";
    QTest::newRow("empty and non-empty in turn") << "baaab" << "(a*)";
    QTest::newRow("empty matches around surrogate pairs") << u"😀a😀"_s << "(a?)";
    QTest::newRow("an empty match at the end") << "ab" << "(b?)";
    QTest::newRow("case beyond ASCII") << u"ΣσςÄäß"_s << u"([σä])"_s;
    QTest::newRow("a first group that takes no part") << "b-a" << "(a)|b";
    // The lookbehind must see the character before each resumed search, so only the X's preceded
    // by 'a' count.
    QTest::newRow("lookbehind sees the text before the search") << "aXaXbX" << "(?<=a)(X)";
    // ^ and $ match only at the ends of the whole text, not at the embedded line break.
    QTest::newRow("anchors are the text's ends") << "ab\ncd" << "^(\\w)|(\\w)$";
    QTest::newRow("dot stops at a line break") << "a\nb" << "(.+)";
    QTest::newRow("lazy between markers") << "<b>1</b><B>2</b>" << "<b>(.+?)</b>";
    QTest::newRow("\\K") << "abcabc" << "a\\K(b)";
    QTest::newRow("a pattern too long to take its callouts") << QString(20001, u'a') << u"("_s + QString(20000, u'a') + u")"_s;
    QTest::newRow("a lone surrogate in the text") << u"a"_s + QChar(0xD800) + u"b"_s << "(a)";
    // Shapes the stop checks are placed around: repeats, groups, branches, assertions.
    const QString markup = u"<li>电话：0571-1</li><li>传真：?*</li><LI>x{2}</li>"_s;
    QTest::newRow("one repeat between literals") << markup << u"话：(.{1,30})</li>"_s;
    QTest::newRow("escaped quantifier characters") << markup << u"真：(\\?\\*)<"_s;
    QTest::newRow("lazy, possessive and counted repeats") << markup << u"<li>(.*?)</li>[^<]*+<\\w{2}>"_s;
    QTest::newRow("a repeated group with branches") << markup << u"((?:<li>|<LI>)(?:[^<]|<(?!/))+)</li>"_s;
    QTest::newRow("assertions with repeats") << markup << u"(?<=>)((?=\\w)[^<]+?)(?<!x)</li>"_s;
    QTest::newRow("a named group and a back reference") << u"abab-cdcd-xy"_s << u"(?<p>\\w\\w)\\k<p>"_s;
    // \Q...\E makes "a+" a literal, so only "a+b" matches and "(?C)" in the text is plain text.
    QTest::newRow("a quoted run stays as written") << u"a(?C)b a+b"_s << u"(\\Qa+\\E)b"_s;
    QTest::newRow("spaced-out pattern") << u"a1 a22"_s << u"(?x) ( a \\d + )  # a comment"_s;
}

void TestTextOps::getstrAsQRegularExpression()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QStringList expected;
    // Built with CaseInsensitiveOption because getstr matches without regard to case.
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    for (auto it = re.globalMatch(text); it.hasNext();)
        expected.append(it.next().captured(1));
    // The {"0"} rule for no match is applied to the reference list too, so both sides are compared
    // alike.
    if (expected.isEmpty())
        expected.append(u"0"_s);
    QCOMPARE(corvane::getstr(text, pattern), expected);
    // A real single capture of "0" looks like a miss in the list, so Matches is also expected true
    // whenever re.match finds anything.
    QCOMPARE(Matches(text, pattern), expected != QStringList{u"0"_s} || re.match(text).hasMatch());
}

// A search that the engine gives up says so; it is not a miss. One that merely looks hopeless
// may still be settled as a miss.
void TestTextOps::searchEnds_data()
{
    // Each row gives the end CaptureAll must report and the captures it collected before ending.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("end");
    QTest::addColumn<QStringList>("values");
    const int finished = int(MatchEnd::Finished);
    const int limit = int(MatchEnd::LimitExceeded);
    const QString xs = QString(40, u'x') + u"-y"_s;
    // Every x can be taken by either branch, so failing at "-y" retries ever more paths until the
    // step limit ends the search as LimitExceeded, not as a miss.
    QTest::newRow("catastrophic backtracking") << xs << "((?:x|x)*y)" << limit << QStringList{};
    // "xy" is found before the hopeless run, and it is kept in values even though the search as a
    // whole ends LimitExceeded.
    QTest::newRow("found before the place it gives up at") << u"xy"_s + xs << "((?:x|x)*y)" << limit << QStringList{u"xy"_s};
    const QString as = QString(16, u'a') + u"-b"_s;
    // With fewer repetitions the backtracking stays within the limit, so the search finishes and
    // finds the "b" after the dash.
    QTest::newRow("settled within the step limit") << as << "((?:a|a)*b)" << finished << QStringList{u"b"_s};
    // (*LIMIT_MATCH=1000) at the pattern's start lowers PCRE2's match limit, so the same search
    // now ends LimitExceeded.
    QTest::newRow("a lower limit of the pattern's own") << as << "(*LIMIT_MATCH=1000)((?:a|a)*b)" << limit << QStringList{};
    // The text has no '@', which the pattern requires, so the search ends Finished with no values
    // rather than as a limit.
    QTest::newRow("no place can hold a match") << QString(200000, u'a') << "(.*?.*?@@@)" << finished << QStringList{};
    // A repeat over half a million characters ends as LimitExceeded rather than as a miss or a
    // crash.
    QTest::newRow("deeper than the stack") << QString(500000, u'a') + u'@' << "((?:.|\\n)*@)" << limit << QStringList{};
}

void TestTextOps::searchEnds()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(int, end);
    QFETCH(QStringList, values);
    // CaptureAll carries on past each match, so its end describes the whole text.
    const Captures found = CaptureAll(text, pattern);
    QCOMPARE(int(found.end), end);
    QCOMPARE(found.values, values);
    // CaptureFirst stops at the first match. When a value was found before the hopeless part, it
    // reports Finished; otherwise it ends the same way CaptureAll did. For "xy" followed by the
    // x's, CaptureFirst gets "xy" and Finished.
    if (found.end != MatchEnd::Finished)
        QCOMPARE(CaptureFirst(text, pattern).end, values.isEmpty() ? found.end : MatchEnd::Finished);
}

// A search that would take minutes ends as soon as keepRunning is cleared, whatever the shape of
// the pattern that holds it.
void TestTextOps::stopEndsASlowSearch_data()
{
    // The negative lookahead (?!) never succeeds, so each pattern can only fail slowly, trying
    // every start and every split of the repeats.
    QTest::addColumn<QString>("pattern");
    QTest::newRow("two repeats") << u"(.{0,300}.{0,300}(?!)>)"_s;
    QTest::newRow("one unbounded repeat") << u"(.{1,})<nope"_s;
    QTest::newRow("one repeated class") << u"([^<]*)<"_s;
    QTest::newRow("a repeated group") << u"((?:.{0,300}){1,2}(?!)>)"_s;
    QTest::newRow("a named group and an assertion") << u"(?<x>(?=a).{0,300}.{0,300}(?!)>)"_s;
}

void TestTextOps::stopEndsASlowSearch()
{
    QFETCH(QString, pattern);
    // 300,000 'a' and a final '>' give the patterns enough text to run far beyond the 200 ms
    // before the stop.
    const QString text = QString(300000, u'a') + u'>';
    std::atomic<bool> keepRunning{true};
    // Starts at -1 and is set only by the stopper thread just before it clears keepRunning.
    std::atomic<qint64> clearedAt{-1};
    QElapsedTimer clock;
    clock.start();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        clearedAt = clock.elapsed();
        keepRunning = false;
    });
    // The search must poll keepRunning while it runs, not only between matches.
    const Captures found = CaptureAll(text, pattern, &keepRunning);
    const qint64 returnedAt = clock.elapsed();
    // Joined before reading clearedAt, so the stopper's write is complete and visible.
    stopper.join();
    QCOMPARE(found.end, MatchEnd::Cancelled);
    // The search must return within 5 s of the flag being cleared; the message shows the measured
    // delay on failure.
    QVERIFY2(returnedAt - clearedAt < 5000, qPrintable(QString::number(returnedAt - clearedAt)));
}

void TestTextOps::gbkDecoder_data()
{
    // Each row is a list of byte pieces fed to one decoder in turn, and the text that all of them
    // plus finish() must give.
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QString>("text");
    // The lead byte at the end of the first piece is held by the decoder until its trail byte
    // arrives in the next piece.
    QTest::newRow("split character") << QList<QByteArray>{"a\xCA", "\xD6" "b"} << u"a手b"_s;
    QTest::newRow("every byte apart") << QList<QByteArray>{"\xCA", "\xD6", "\xBB", "\xFA"} << u"手机"_s;
    // A lead byte followed by an invalid trail gives U+FFFD alone; the space and the ASCII after
    // it are kept, not swallowed into the bad pair.
    QTest::newRow("bad trail keeps the ASCII after it") << QList<QByteArray>{"\x81 <b>"} << u"\uFFFD <b>"_s;
    // A lead byte still pending at the end is flushed by finish() as U+FFFD.
    QTest::newRow("dangling lead at the end") << QList<QByteArray>{"ok\xCA"} << u"ok\uFFFD"_s;
    // No pieces at all: only finish() runs and must return an empty string.
    QTest::newRow("empty body") << QList<QByteArray>{} << "";
}

void TestTextOps::gbkDecoder()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QString, text);
    // Fails rather than skips when no GBK converter is present, so a missing converter cannot pass
    // unnoticed.
    QVERIFY(GbkAvailable());
    GbkDecoder decoder;
    QString out;
    for (const QByteArray& p : pieces)
        out += decoder.decode(p);
    // Without finish() a pending lead byte would be lost instead of becoming U+FFFD.
    out += decoder.finish();
    QCOMPARE(out, text);
}

// Bytes where converters differ: malformed sequences, single high bytes, and pairs GBK leaves
// unassigned (code page 936 maps them to the private use area). Linux reads GBK through ICU,
// Windows through code page 936, which alone would read a lead byte and the ASCII byte after it
// as one "?" and swallow that byte; both must read a page alike.
void TestTextOps::gbkOddBytes_data()
{
    // Each row holds a byte string and the text that whole, byte-by-byte and page-text decoding
    // must all produce.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("euro sign 80") << "\x80" "A"_ba << u"\u20ACA"_s;
    QTest::newRow("single FF") << "\xFF" "A"_ba << u"\uF8F5A"_s;
    QTest::newRow("FF between characters") << "\xCA\xD6\xFF\xBB\xFA"_ba << u"\u624B\uF8F5\u673A"_s;
    // These rows put a lead byte before an ASCII byte: the lead alone becomes U+FFFD and the ASCII
    // byte is kept as itself.
    QTest::newRow("lead before a space") << "\x81 <"_ba << u"\uFFFD <"_s;
    QTest::newRow("lead before 7F") << "\x81\x7F"_ba << u"\uFFFD\u007F"_s;
    QTest::newRow("lead before a digit") << "\x81" "0"_ba << u"\uFFFD" "0"_s;
    QTest::newRow("lead before FF") << "\xA1\xFF"_ba << u"\uFFFD\uF8F5"_s;
    // The first two bytes form one character; the last byte is left with no trail and becomes
    // U+FFFD at the end.
    QTest::newRow("lead before lead") << "\xCA\xCA\xD6"_ba << u"\u9002\uFFFD"_s;
    QTest::newRow("unassigned A1A0") << "\xA1\xA0"_ba << u"\uE525"_s;
    QTest::newRow("unassigned A140") << "\xA1\x40"_ba << u"\uE4C6"_s;
    QTest::newRow("unassigned A2AB") << "\xA2\xAB"_ba << u"\uE766"_s;
    QTest::newRow("unassigned A6D9") << "\xA6\xD9"_ba << u"\uE78D"_s;
    QTest::newRow("unassigned FE50") << "\xFE\x50"_ba << u"\uE815"_s;
    QTest::newRow("unassigned D7FA") << "\xD7\xFA"_ba << u"\uE810"_s;
    QTest::newRow("user-defined AAA1") << "\xAA\xA1"_ba << u"\uE000"_s;
    QTest::newRow("user-defined FEFE") << "\xFE\xFE"_ba << u"\uE4C5"_s;
    QTest::newRow("middle dot A1A4") << "\xA1\xA4"_ba << u"\u00B7"_s;
    QTest::newRow("em dash A1AA") << "\xA1\xAA"_ba << u"\u2014"_s;
    QTest::newRow("roman numeral A2A1") << "\xA2\xA1"_ba << u"\u2170"_s;
    QTest::newRow("latin A8BB") << "\xA8\xBB"_ba << u"\u0251"_s;
    QTest::newRow("latin A8BF") << "\xA8\xBF"_ba << u"\uE7C8"_s;
    QTest::newRow("small form A988") << "\xA9\x88"_ba << u"\uFE6B"_s;
    QTest::newRow("dangling lead") << "a\xFE"_ba << u"a\uFFFD"_s;
}

void TestTextOps::gbkOddBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QVERIFY(GbkAvailable());
    GbkDecoder whole;
    // The first path decodes the whole byte string in one call.
    QString all = whole.decode(bytes);
    all += whole.finish();
    QCOMPARE(all, text);
    // Byte by byte, and through the page text's own path (which leaves out the whitespace).
    GbkDecoder single;
    GbkPageText page;
    QString bySingle;
    for (char b : bytes) {
        // The view points at the loop variable, so each byte must be consumed before the next
        // iteration overwrites it.
        bySingle += single.decode(QByteArrayView(&b, 1));
        page.append(QByteArrayView(&b, 1));
    }
    bySingle += single.finish();
    QCOMPARE(bySingle, text);
    // Only ' ' is removed from the expected text, which is enough because a space is the only
    // whitespace in these rows.
    QCOMPARE(page.finish(), QString(text).remove(u' '));
}

// Characters GBK cannot carry become "?", never a look-alike: the search would be for another text.
void TestTextOps::gbkUnmappableUnits_data()
{
    // Each row is one UTF-16 unit and the bytes EncodeGbkUnit must give for it: its GBK bytes, or
    // "?" when GBK has none.
    QTest::addColumn<QChar>("unit");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("hand") << QChar(u'\u624B') << "\xCA\xD6"_ba;
    QTest::newRow("euro sign") << QChar(u'\u20AC') << "\x80"_ba;
    QTest::newRow("middle dot") << QChar(u'\u00B7') << "\xA1\xA4"_ba;
    QTest::newRow("em dash") << QChar(u'\u2014') << "\xA1\xAA"_ba;
    QTest::newRow("horizontal bar") << QChar(u'\u2015') << "\xA8\x44"_ba;
    QTest::newRow("ideographic space") << QChar(u'\u3000') << "\xA1\xA1"_ba;
    QTest::newRow("fullwidth tilde") << QChar(u'\uFF5E') << "\xA1\xAB"_ba;
    QTest::newRow("private use E000") << QChar(u'\uE000') << "\xAA\xA1"_ba;
    QTest::newRow("katakana middle dot") << QChar(u'\u30FB') << "?"_ba;
    QTest::newRow("wave dash") << QChar(u'\u301C') << "?"_ba;
    QTest::newRow("A with grave") << QChar(u'\u00C0') << "?"_ba;
    QTest::newRow("yen sign") << QChar(u'\u00A5') << "?"_ba;
    QTest::newRow("no-break space") << QChar(u'\u00A0') << "?"_ba;
    QTest::newRow("replacement character") << QChar(QChar::ReplacementCharacter) << "?"_ba;
    // A lone high surrogate is not a character on its own, so it encodes as "?".
    QTest::newRow("lone surrogate") << QChar(u'\xD83D') << "?"_ba;
}

void TestTextOps::gbkUnmappableUnits()
{
    QFETCH(QChar, unit);
    QFETCH(QByteArray, bytes);
    // Compared as bytes, so a look-alike substitute would fail even if it printed similarly.
    QCOMPARE(EncodeGbkUnit(unit), bytes);
}

// Creates no application object, since nothing in these tests needs an event loop.
QTEST_APPLESS_MAIN(TestTextOps)
#include "test_text_ops.moc"
