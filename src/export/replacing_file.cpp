/*
 * Writes go to a hidden temporary file in the target's folder, which is renamed over the target
 * only at commit(), so the target is either the old file or the whole new one. create() checks the
 * folder and opens a new random .part name; commit() flushes, syncs, copies permissions and
 * renames; discard() and the destructor remove the temporary file. m_created tells whether such a
 * file exists, and m_reason holds the last failure's text.
 */
#include "export/replacing_file.h"

#include "export/export_texts.h"
#include "startup/file_access.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace corvane {

// std::filesystem takes the path in native form: UTF-16 on Windows, and the QFile::encodeName
// bytes elsewhere.
static std::filesystem::path fsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

static QString randomTag()
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 8; ++i)
        tag += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(36)]);
    return tag;
}

// A crash between write and rename must not leave an empty file in the target's place.
static void syncToDisk(const QString& path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#elif defined(Q_OS_WIN)
    // FlushFileBuffers needs a handle that may write.
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(file);
        CloseHandle(file);
    }
#else
    Q_UNUSED(path);
#endif
}

// The path is made absolute at once, so a later change of working folder does not move the target.
ReplacingFile::ReplacingFile(const QString& targetPath)
    : m_target(QFileInfo(targetPath).absoluteFilePath())
{
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

bool ReplacingFile::create()
{
    const QFileInfo target(m_target);
    const QString folder = target.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        const QString shown = QDir::toNativeSeparators(folder);
        m_reason = QFileInfo::exists(folder) ? texts::kNotAFolder.arg(shown) : texts::kFolderMissing.arg(shown);
        return false;
    }
    if (target.isDir()) {
        m_reason = texts::kTargetIsFolder;
        return false;
    }
    // Hidden, and short enough to fit beside a long target name.
    const QString stem = target.fileName().left(100);
    std::error_code system;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // A target report.csv gives a name like .report.csv.<8 random characters>.part; NewOnly
        // fails rather than open a file that is already there.
        m_file.setFileName(folder + QStringLiteral("/.") + stem + u'.' + randomTag() + QStringLiteral(".part"));
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_created = true;
            m_reason.clear();
            return true;
        }
        system = LastSystemError();
        if (!QFileInfo::exists(m_file.fileName()))
            break; // not a name clash: trying again will not help
    }
    const FileProblem problem = FileProblemOf(m_file, system, FileProblem::Unwritable);
    // The failure is told as the folder's fault when the system refused permission, or when it
    // gave a plain write failure and the folder is not writable.
    const bool refused = problem == FileProblem::NoPermission
                         || (problem == FileProblem::Unwritable && !QFileInfo(folder).isWritable());
    m_reason = refused ? texts::kFolderNotWritable.arg(QDir::toNativeSeparators(folder)) : FileProblemText(problem);
    m_file.setFileName(QString());
    return false;
}

bool ReplacingFile::commit()
{
    if (!m_created)
        return false;
    if (m_file.isOpen()) {
        const bool flushed = m_file.flush();
        // The error is read right after the flush, before close can change it; when the flush
        // succeeded, close's error is the one kept.
        std::error_code system = LastSystemError();
        m_file.close();
        if (flushed)
            system = LastSystemError();
        if (!flushed || m_file.error() != QFileDevice::NoError) {
            m_reason = FileProblemText(FileProblemOf(m_file, system, FileProblem::Unwritable));
            discard();
            return false;
        }
    }
    syncToDisk(m_file.fileName());
    // The new file takes the replaced file's permissions, so replacing it does not change who may
    // read it.
    if (QFileInfo::exists(m_target))
        QFile::setPermissions(m_file.fileName(), QFile::permissions(m_target));
    std::error_code error;
    // On failure the temporary file is removed and the target is left as it was.
    std::filesystem::rename(fsPath(m_file.fileName()), fsPath(m_target), error);
    if (error) {
        m_reason = FileProblemText(FileProblemOf(error, FileProblem::Unwritable));
        discard();
        return false;
    }
    // Cleared so that the destructor's discard does not delete the file that now has the target's
    // name.
    m_created = false;
    return true;
}

void ReplacingFile::discard()
{
    if (!m_created)
        return;
    m_file.close();
    QFile::remove(m_file.fileName());
    m_created = false;
}

} // namespace corvane
