// How both front ends read a user's file: only a regular file is read, anything else is
// refused at once, and every reason is in Chinese words of our own.

#include "fifo.h"
#include "startup/app_identity.h"
#include "startup/file_access.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <unistd.h>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

// Registers FileProblem with Qt's meta-type system, so that QTest::addColumn<FileProblem> and
// QFETCH can carry it through the data rows.
Q_DECLARE_METATYPE(corvane::FileProblem)

namespace {

// True only when the open succeeds and every byte is written; a short write counts as failure, so
// a fixture written in part fails the QVERIFY around it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestFileAccess : public QObject
{
    Q_OBJECT

private slots:
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void fifoIsRefusedWithoutWaiting();
    void unreadableFile();
    void readsAtMostWhatIsAsked();
    void systemErrorsInChineseWords_data();
    void systemErrorsInChineseWords();
    void settingsFileIsNamedAsQSettingsNamesIt();
};

// Only the regular file and the link to it give back content; every other row expects empty bytes
// along with its problem. Kinds starting with '/' are system devices, used as they are.
void TestFileAccess::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<FileProblem>("problem");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("regular file") << u"file"_s << FileProblem::None << QByteArray("搜索\t广东\n");
    QTest::newRow("empty file") << u"empty"_s << FileProblem::None << QByteArray();
    QTest::newRow("link to a file") << u"link to file"_s << FileProblem::None << QByteArray("搜索\t广东\n");
    QTest::newRow("folder") << u"folder"_s << FileProblem::IsFolder << QByteArray();
    QTest::newRow("link to a folder") << u"link to folder"_s << FileProblem::IsFolder << QByteArray();
    QTest::newRow("missing") << u"missing"_s << FileProblem::NotFound << QByteArray();
    QTest::newRow("missing folder on the way") << u"missing/below"_s << FileProblem::NotFound << QByteArray();
    // A path that goes through a regular file, as if it were a folder, is reported as NotFound,
    // the same as a missing folder on the way.
    QTest::newRow("file on the way") << u"file/below"_s << FileProblem::NotFound << QByteArray();
    QTest::newRow("dangling link") << u"dangling link"_s << FileProblem::NotFound << QByteArray();
    QTest::newRow("device") << u"/dev/null"_s << FileProblem::NotRegular << QByteArray();
    // An endless device would never finish reading, so an empty result here shows it is refused
    // before any read.
    QTest::newRow("endless device") << u"/dev/zero"_s << FileProblem::NotRegular << QByteArray();
}

void TestFileAccess::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    QFETCH(FileProblem, problem);
    QFETCH(QByteArray, bytes);

    // Each row rebuilds the whole fixture in a fresh folder, so rows never depend on one another.
    // "gone" is never created, which is what leaves the dangling link dangling.
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"file"_s), "搜索\t广东\n"));
    QVERIFY(writeFile(dir.filePath(u"empty"_s), {}));
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    QVERIFY(QFile::link(dir.filePath(u"file"_s), dir.filePath(u"link to file"_s)));
    QVERIFY(QFile::link(dir.filePath(u"folder"_s), dir.filePath(u"link to folder"_s)));
    QVERIFY(QFile::link(dir.filePath(u"gone"_s), dir.filePath(u"dangling link"_s)));

    // Absolute kinds are passed as they are; every other kind is resolved inside the temporary
    // folder.
    const FileContents read = ReadRegularFile(kind.startsWith(u'/') ? kind : dir.filePath(kind));
    QCOMPARE(read.problem, problem);
    QCOMPARE(read.bytes, bytes);
}

// The open does not wait for a writer: the FIFO is refused at once, through a link as well.
void TestFileAccess::fifoIsRefusedWithoutWaiting()
{
    QTemporaryDir dir;
    const Fifo fifo(dir.filePath(u"searches.txt"_s));
    QVERIFY(fifo.made());
    QVERIFY(QFile::link(fifo.path(), dir.filePath(u"link"_s)));
    for (const QString& path : {fifo.path(), dir.filePath(u"link"_s)}) {
        // A guard is made for each of the two paths, so the check through the link does not carry
        // over from the direct one.
        const ReleaseWhenStuck guard(fifo, std::chrono::seconds(10));
        const FileContents read = ReadRegularFile(path);
        QVERIFY2(!guard.stuck(), "the open waited for a writer");
        QCOMPARE(read.problem, FileProblem::NotRegular);
    }
}

void TestFileAccess::unreadableFile()
{
    // The check relies on permissions being enforced, so it cannot hold for the superuser.
    if (::geteuid() == 0)
        QSKIP("root reads every file whatever its permissions");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"rules.json"_s);
    QVERIFY(writeFile(path, "{}"));
    // Only owner-write is left, so the owner can still write the file but not read it.
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    QCOMPARE(ReadRegularFile(path).problem, FileProblem::NoPermission);
}

void TestFileAccess::readsAtMostWhatIsAsked()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"big"_s);
    // Past the size read at a time, so the limit falls inside a later piece.
    QByteArray bytes(200 * 1024 + 7, 'x');
    // Index 100000 is the last byte kept under a limit of 100001. A limit that is off by one would
    // lose this 'y' and fail the comparison, rather than drop an 'x' that looks the same as its
    // neighbours.
    bytes[100000] = 'y';
    QVERIFY(writeFile(path, bytes));
    QCOMPARE(ReadRegularFile(path).bytes, bytes);
    QCOMPARE(ReadRegularFile(path, 100001).bytes, bytes.left(100001));
    // A limit above the size (204807 + 1) returns the whole file; a limit of 0, on the next line,
    // returns nothing.
    QCOMPARE(ReadRegularFile(path, bytes.size() + 1).bytes, bytes);
    QCOMPARE(ReadRegularFile(path, 0).bytes, QByteArray());
}

void TestFileAccess::systemErrorsInChineseWords_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("words");

    QTest::newRow("not found") << ENOENT << u"文件不存在"_s;
    QTest::newRow("a file on the way") << ENOTDIR << u"文件不存在"_s;
    QTest::newRow("no permission") << EACCES << u"没有访问权限"_s;
    QTest::newRow("not permitted") << EPERM << u"没有访问权限"_s;
    QTest::newRow("a folder") << EISDIR << u"这是一个文件夹,不是文件"_s;
    QTest::newRow("socket") << ENXIO << u"不是普通文件(可能是管道或设备)"_s;
    QTest::newRow("disk full") << ENOSPC << u"磁盘已满"_s;
    QTest::newRow("quota") << EDQUOT << u"磁盘已满"_s;
    QTest::newRow("read-only") << EROFS << u"文件或磁盘是只读的"_s;
    QTest::newRow("busy") << ETXTBSY << u"文件正被另一个程序使用"_s;
    QTest::newRow("long name") << ENAMETOOLONG << u"文件名太长"_s;
    QTest::newRow("anything else") << EIO << u"写入时出错"_s;
}

void TestFileAccess::systemErrorsInChineseWords()
{
    QFETCH(int, error);
    QFETCH(QString, words);
    // Unwritable is the fallback for codes with no mapping of their own, which is why EIO expects
    // the fallback's words.
    const FileProblem problem = FileProblemOf(std::error_code(error, std::generic_category()), FileProblem::Unwritable);
    QCOMPARE(FileProblemText(problem), words);

    // No word of the system's English in any of them.
    static const QRegularExpression latin(u"[A-Za-z]"_s);
    // Steps through the enum values from NotFound to Unwritable as plain integers. Each must have
    // non-empty text with no Latin letter, whatever error led to it.
    for (int p = int(FileProblem::NotFound); p <= int(FileProblem::Unwritable); ++p) {
        const QString text = FileProblemText(FileProblem(p));
        QVERIFY(!text.isEmpty());
        QVERIFY2(!latin.match(text).hasMatch(), qPrintable(text));
    }
}

// Named without asking QSettings, which would read the file (and wait on a FIFO there).
void TestFileAccess::settingsFileIsNamedAsQSettingsNamesIt()
{
    // The QSettings built next takes the organization and application names from QCoreApplication,
    // so the identity must be set before it.
    SetApplicationIdentity();
    const QString named = QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                                    QCoreApplication::applicationName())
                              .fileName();
    QCOMPARE(SettingsFilePath(), named);
}

QTEST_GUILESS_MAIN(TestFileAccess)
#include "test_file_access.moc"
