#include "portal/gbk.h"
#include "portal/text_ops.h"

#include <QTest>

using namespace corvane;
using namespace Qt::StringLiterals;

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
    void gbkDecoder_data();
    void gbkDecoder();
};

void TestTextOps::strReplace_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("four kinds between letters") << "a b\tc\r\nd" << "abcd";
    QTest::newRow("vertical tab and form feed") << "a\vb\fc" << "abc";
    QTest::newRow("only whitespace") << " \t\r\n\v\f" << "";
    QTest::newRow("no-break and ideographic spaces stay") << u"a\u00A0b\u3000c"_s << u"a\u00A0b\u3000c"_s;
    QTest::newRow("entity stays") << "a&nbsp; b" << "a&nbsp;b";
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
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("tags and entities") << "<b>x</b>&quot;y&quot;&nbsp;z" << u"x“y“z"_s;
    QTest::newRow("empty brackets stay") << "a<>b" << "a<>b";
    QTest::newRow("tag runs to the next > after one char") << "a<>b>c" << "ac";
    QTest::newRow("entities are case-sensitive") << "&QUOT;&NBSP;" << "&QUOT;&NBSP;";
    QTest::newRow("capital tags removed") << "<B>x</B>" << "x";
    QTest::newRow("other entities stay") << "&lt;b&gt;" << "&lt;b&gt;";
    QTest::newRow("entity never becomes a tag") << "&quot;<i>&quot;" << u"““"_s;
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
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("block") << "a<script>var x=1;</script>b" << "ab";
    QTest::newRow("any case") << "a<SCRIPT type=x>1</Script>b" << "ab";
    QTest::newRow("empty block") << "a<script></script>b" << "ab";
    QTest::newRow("two blocks, lazy") << "<script>1</script>k<script>2</script>" << "k";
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
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("captures");
    const QString count = u"共找到<em>(.{1,6})</em>条符合"_s;
    QTest::newRow("count, tags in capitals") << u"x共找到<EM>128</EM>条符合y"_s << count << QStringList{"128"};
    QTest::newRow("no match") << "nothing" << count << QStringList{"0"};
    QTest::newRow("empty text") << "" << count << QStringList{"0"};
    QTest::newRow("three matches in order") << "<i>a</i><i>b</i><i>c</i>" << "<i>(.)</i>" << QStringList{"a", "b", "c"};
    QTest::newRow("greedy bounded group takes the last closer in reach")
        << "[ab][cd]" << "\\[(.{1,6})\\]" << QStringList{"ab][cd"};
    QTest::newRow("first group only") << "k1=v1" << "(k\\d)=(v\\d)" << QStringList{"k1"};
    QTest::newRow("non-overlapping") << "aaaa" << "(aa)" << QStringList{"aa", "aa"};
    QTest::newRow("bounds count characters, not bytes") << u"<b>手机手机</b>"_s << "<b>(.{4})</b>" << QStringList{u"手机手机"_s};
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
    const QStringList r = corvane::getstr(page, "</h3>(.{1,})</p></div><table");
    QCOMPARE(r.size(), 1);
    QCOMPARE(r.first().size(), 2'000'000);
}

void TestTextOps::gbkDecoder_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QString>("text");
    QTest::newRow("split character") << QList<QByteArray>{"a\xCA", "\xD6" "b"} << u"a手b"_s;
    QTest::newRow("every byte apart") << QList<QByteArray>{"\xCA", "\xD6", "\xBB", "\xFA"} << u"手机"_s;
    QTest::newRow("bad trail keeps the ASCII after it") << QList<QByteArray>{"\x81 <b>"} << u"\uFFFD <b>"_s;
    QTest::newRow("dangling lead at the end") << QList<QByteArray>{"ok\xCA"} << u"ok\uFFFD"_s;
    QTest::newRow("empty body") << QList<QByteArray>{} << "";
}

void TestTextOps::gbkDecoder()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QString, text);
    QVERIFY(GbkAvailable());
    GbkDecoder decoder;
    QString out;
    for (const QByteArray& p : pieces)
        out += decoder.decode(p);
    out += decoder.finish();
    QCOMPARE(out, text);
}

QTEST_APPLESS_MAIN(TestTextOps)
#include "test_text_ops.moc"
