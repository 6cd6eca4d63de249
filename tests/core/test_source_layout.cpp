// How the sources are laid out, read from the tree: texts the user sees live in the layers' text
// tables, files stay short, the front ends reach the journal only through the session layer,
// one unit of theirs knows what makes two listings one company, page rules are no process
// state, and the window changes its mode in one place.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString Root()
{
    return qEnvironmentVariable("CORVANE_FIXTURES") + u"/../.."_s;
}

// The sources under folder (relative to the root) as path → text, paths relative to the root.
QList<QPair<QString, QString>> Sources(const QString& folder)
{
    QList<QPair<QString, QString>> files;
    QDirIterator it(Root() + u'/' + folder, {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        files.append({path.mid(Root().size() + 1), QString::fromUtf8(file.readAll())});
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool IsChinese(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF);
}

// The string and character literals of C++ text, comments left out.
QStringList Literals(const QString& text)
{
    QStringList literals;
    const auto identifier = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'/' && i + 1 < text.size() && text[i + 1] == u'/') {
            i = text.indexOf(u'\n', i);
            if (i < 0)
                break;
        } else if (c == u'/' && i + 1 < text.size() && text[i + 1] == u'*') {
            i = text.indexOf(u"*/"_s, i + 2);
            if (i < 0)
                break;
            ++i;
        } else if (c == u'"' && i > 0 && text[i - 1] == u'R' && (i < 2 || !identifier(text[i - 2]) || text[i - 2] == u'u'
                                                                      || text[i - 2] == u'8' || text[i - 2] == u'L')) {
            const qsizetype open = text.indexOf(u'(', i);
            const QString end = u')' + text.mid(i + 1, open - i - 1) + u'"';
            const qsizetype close = text.indexOf(end, open);
            literals.append(text.mid(open + 1, close - open - 1));
            i = close + end.size() - 1;
        } else if (c == u'"' || (c == u'\'' && !(i > 0 && text[i - 1].isDigit()))) {
            qsizetype j = i + 1;
            while (j < text.size() && text[j] != c) {
                if (text[j] == u'\\')
                    ++j;
                ++j;
            }
            literals.append(text.mid(i + 1, j - i - 1));
            i = j;
        }
    }
    return literals;
}

} // namespace

class TestSourceLayout : public QObject
{
    Q_OBJECT

private slots:
    void textsLiveInTheTables_data();
    void textsLiveInTheTables();
    void filesStayShort();
    void frontEndsReachTheJournalThroughTheSession();
    void oneUnitKnowsWhatMakesACompany();
    void pageRulesAreNoProcessState();
    void theWindowChangesItsModeInOnePlace();
    void userGuideOpensInNotepad();
};

void TestSourceLayout::textsLiveInTheTables_data()
{
    QTest::addColumn<QString>("text");
    // The tables, the grid's columns with their widths, and the region the portal is sent when
    // none is picked.
    const QRegularExpression table(u"(^|/)(\\w+_)?texts\\.h$|^src/export/columns\\.h$|^src/portal/search_urls\\.h$"_s);
    for (const auto& [path, text] : Sources(u"src"_s)) {
        if (!table.match(path).hasMatch())
            QTest::newRow(qPrintable(path)) << text;
    }
}

void TestSourceLayout::textsLiveInTheTables()
{
    QFETCH(QString, text);
    QStringList chinese;
    for (const QString& literal : Literals(text)) {
        if (std::any_of(literal.begin(), literal.end(), IsChinese))
            chinese.append(literal);
    }
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(u" | "_s)));
}

// Split by responsibility before a file grows past this.
void TestSourceLayout::filesStayShort()
{
    QStringList tooLong;
    for (const QString& folder : {u"src"_s, u"tools"_s}) {
        for (const auto& [path, text] : Sources(folder)) {
            const qsizetype lines = text.count(u'\n');
            if (lines > 450)
                tooLong.append(u"%1 (%2)"_s.arg(path).arg(lines));
        }
    }
    QVERIFY2(tooLong.isEmpty(), qPrintable(tooLong.join(u", "_s)));
}

void TestSourceLayout::frontEndsReachTheJournalThroughTheSession()
{
    QStringList including;
    for (const QString& folder : {u"src/app"_s, u"src/cli"_s}) {
        for (const auto& [path, text] : Sources(folder)) {
            if (text.contains(u"#include \"journal/journal.h\""_s) || text.contains(u"#include \"journal/run_recorder.h\""_s)
                || text.contains(u"#include \"journal/run_lock.h\""_s))
                including.append(path);
        }
    }
    QVERIFY2(including.isEmpty(), qPrintable(including.join(u", "_s)));
}

// The job's ledger; the rest of the front ends' side asks it.
void TestSourceLayout::oneUnitKnowsWhatMakesACompany()
{
    QStringList naming;
    for (const QString& folder : {u"src/session"_s, u"src/cli"_s, u"src/app"_s}) {
        for (const auto& [path, text] : Sources(folder)) {
            if (text.contains(u"CompanyIdentity"_s))
                naming.append(path);
        }
    }
    QCOMPARE(naming, QStringList{u"src/session/job_ledger.cpp"_s});
}

// The rules a page is read with are handed down with the work, never set for the process.
void TestSourceLayout::pageRulesAreNoProcessState()
{
    QStringList naming;
    for (const auto& [path, text] : Sources(u"src"_s)) {
        if (text.contains(u"InForce"_s))
            naming.append(path);
    }
    QVERIFY2(naming.isEmpty(), qPrintable(naming.join(u", "_s)));
}

// Every control follows the mode from the one table, so the mode is set where the table is applied.
void TestSourceLayout::theWindowChangesItsModeInOnePlace()
{
    const QRegularExpression assignment(u"^[ \\t]*m_mode[ \\t]*=[^=]"_s, QRegularExpression::MultilineOption);
    int assignments = 0;
    for (const auto& [path, text] : Sources(u"src/app"_s))
        assignments += int(text.count(assignment));
    QCOMPARE(assignments, 1);
}

// The guide for users opens right in Notepad on a Chinese Windows (UTF-8 with a byte-order mark,
// CRLF ends), covers what users ask about, ships in the Windows zip and is pointed to.
void TestSourceLayout::userGuideOpensInNotepad()
{
    QFile file(Root() + u"/使用说明.txt"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    QCOMPARE(bytes.count('\r'), bytes.count("\r\n"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    QVERIFY(!utf8.hasError());
    for (const QString& topic : {u"同时连接数"_s, u"重新采集失败的企业"_s, u"%APPDATA%\\Corvane\\rules.json"_s,
                                 u"--print-rules"_s, u"--check-rules"_s, u"继续采集"_s, u"--searches"_s, u"ANSI"_s,
                                 u"退出状态"_s, u"130"_s, u"journal.sqlite3"_s})
        QVERIFY2(text.contains(topic), qPrintable(topic));

    QFile script(Root() + u"/scripts/windows"_s);
    QVERIFY(script.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(script.readAll()).contains(u"cp \"$root/使用说明.txt\" \"$stage/使用说明.txt\""_s));
    QFile readme(Root() + u"/README.md"_s);
    QVERIFY(readme.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(readme.readAll()).contains(u"[使用说明.txt](使用说明.txt)"_s));
}

QTEST_GUILESS_MAIN(TestSourceLayout)
#include "test_source_layout.moc"
