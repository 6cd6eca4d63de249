#include "journal/journal_connection.h"
#include "journal/journal_texts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace corvane {

namespace {

// A new journal is built under its name and this, then renamed.
const QString kBuildingInfix = QStringLiteral(".new-");
const QString kBuildingPattern = QStringLiteral("XXXXXX");
// Building one takes a moment; a copy left this long is what a killed creation left behind.
constexpr qint64 kLeftoverAgeMs = 60 * 60 * 1000;

const char* const kSideFiles[] = {"-journal", "-wal", "-shm"};

void RemoveWithSideFiles(const QString& file)
{
    QFile::remove(file);
    for (const char* suffix : kSideFiles)
        QFile::remove(file + QLatin1String(suffix));
}

enum class Placed { Done, Taken, Failed };

// Gives the file at from the name to, unless a file already has it: a journal someone else made
// in the meantime is theirs to keep.
Placed PlaceUnder(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken, atomically.
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    if (MoveFileExW(reinterpret_cast<LPCWSTR>(source.utf16()), reinterpret_cast<LPCWSTR>(target.utf16()),
                    MOVEFILE_WRITE_THROUGH))
        return Placed::Done;
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Placed::Taken : Placed::Failed;
#else
    // rename() would replace a journal made meanwhile; a hard link never does.
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return Placed::Done;
    }
    if (errno == EEXIST)
        return Placed::Taken;
    // A file system without hard links: the name is checked just before.
    if (QFileInfo::exists(to))
        return Placed::Taken;
    return ::rename(source.constData(), target.constData()) == 0 ? Placed::Done : Placed::Failed;
#endif
}

} // namespace

// A new journal appears under its name only whole: its tables, identity and WAL mode are made
// in a file of its own beside it, which is then renamed. A program killed meanwhile leaves no
// half-made journal behind for every later start to trip over.
bool Journal::Impl::createFile()
{
    sweepLeftovers();
    // A link to a journal yet to be made: made where it points.
    const QFileInfo link(path);
    const QString target = link.isSymLink() ? link.symLinkTarget() : path;
    QTemporaryFile reserved(target + kBuildingInfix + kBuildingPattern);
    reserved.setAutoRemove(false);
    if (!reserved.open())
        return fail(texts::kJournalCannotCreateFile.arg(QDir::toNativeSeparators(path)));
    const QString building = reserved.fileName();
    reserved.close();

    Impl builder;
    builder.path = building;
    builder.stop = stop;
    // Nothing of the file counts before it has its name, so its steps need not wait for the disk:
    // it goes there once, whole, just before.
    bool built = builder.openFile(SQLITE_OPEN_READWRITE) && builder.exec("PRAGMA synchronous=OFF")
                 && builder.prepareSchema(true) && builder.exec("PRAGMA synchronous=OFF");
    builder.close();
    // The last connection's close moves the WAL into the file; one still there would hold part
    // of it, and the rename would leave that part behind.
    if (built && QFileInfo(building + QStringLiteral("-wal")).size() > 0)
        built = builder.fail(texts::kJournalWalStayed);
    // On disk before it gets its name: a power cut then leaves it whole or absent.
#ifdef Q_OS_WIN
    const QByteArray native = building.toUtf8();
#else
    const QByteArray native = QFile::encodeName(building);
#endif
    if (built && !SyncToDisk(native))
        built = builder.fail(texts::kJournalCannotCreateFile.arg(QDir::toNativeSeparators(path)));
    if (!built) {
        RemoveWithSideFiles(building);
        return fail(texts::kJournalWithReason.arg(texts::kJournalCannotCreateFile.arg(QDir::toNativeSeparators(path)), builder.error));
    }
    const Placed placed = PlaceUnder(building, target);
    RemoveWithSideFiles(building); // gone already once placed, but for the side files SQLite may keep
    if (placed == Placed::Failed)
        return fail(texts::kJournalCannotCreateFile.arg(QDir::toNativeSeparators(path)));
    error.clear();
    // Another program made it first: it is whole, and looked at as any journal that was there.
    return placed == Placed::Done || admitExisting();
}

// Removes what killed creations left beside the journal: only files named as ours are, old
// enough that no creation can still be under way, and empty or SQLite's.
void Journal::Impl::sweepLeftovers()
{
    const QFileInfo journal(path);
    const QString prefix = journal.fileName() + kBuildingInfix;
    const QDateTime now = QDateTime::currentDateTime();
    const QFileInfoList files = journal.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (!name.startsWith(prefix) || name.size() != prefix.size() + kBuildingPattern.size())
            continue;
        if (file.lastModified().msecsTo(now) < kLeftoverAgeMs)
            continue;
        QFile content(file.filePath());
        if (!content.open(QIODevice::ReadOnly))
            continue;
        const QByteArray head = content.read(16);
        content.close();
        if (head.isEmpty() || head == QByteArrayLiteral("SQLite format 3\0"))
            RemoveWithSideFiles(file.filePath());
    }
}

} // namespace corvane
