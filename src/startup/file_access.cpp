/*
 * Maps system and Qt file errors onto a small set of FileProblem kinds with texts for users, and
 * reads regular files without waiting on pipes, FIFOs or devices. ReadRegularFile opens the path
 * natively and refuses anything that is not a regular disk file. It then reads in 64 KiB chunks
 * until end of file or the byte limit. Every failure clears the bytes and sets a problem found
 * through FileProblemOf from LastSystemError. FileProblemOf tries Windows codes first, then
 * portable errc values, and otherwise returns the caller's fallback.
 */
#include "startup/file_access.h"

#include "startup/startup_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvane {

namespace {

// The most bytes asked for in one read: 64 KiB.
constexpr qint64 kChunk = 64 * 1024;

#ifdef Q_OS_WIN
// The Windows codes a user meets with files; libstdc++ may not map them to errc.
FileProblem windowsProblem(int code)
{
    // Codes not listed give None, which lets FileProblemOf go on to the errc checks.
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return FileProblem::NotFound;
    case ERROR_ACCESS_DENIED:
        return FileProblem::NoPermission;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FileProblem::InUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileProblem::DiskFull;
    case ERROR_WRITE_PROTECT:
        return FileProblem::ReadOnly;
    case ERROR_FILENAME_EXCED_RANGE:
        return FileProblem::NameTooLong;
    case ERROR_DIRECTORY:
        return FileProblem::IsFolder;
    default:
        return FileProblem::None;
    }
}
#endif

} // namespace

// None has no text: the result is an empty string.
QString FileProblemText(FileProblem problem)
{
    switch (problem) {
    case FileProblem::None:
        break;
    case FileProblem::NotFound:
        return texts::kFileNotFound;
    case FileProblem::NoPermission:
        return texts::kFileNoPermission;
    case FileProblem::IsFolder:
        return texts::kFileIsFolder;
    case FileProblem::NotRegular:
        return texts::kFileNotRegular;
    case FileProblem::DiskFull:
        return texts::kFileDiskFull;
    case FileProblem::ReadOnly:
        return texts::kFileReadOnly;
    case FileProblem::InUse:
        return texts::kFileInUse;
    case FileProblem::NameTooLong:
        return texts::kFileNameTooLong;
    case FileProblem::Unreadable:
        return texts::kFileUnreadable;
    case FileProblem::Unwritable:
        return texts::kFileUnwritable;
    }
    return QString();
}

// Must be taken right after the failing call, before any other call can overwrite errno or the
// last error; the read paths save it before closing for that reason.
std::error_code LastSystemError()
{
#ifdef Q_OS_WIN
    return std::error_code(int(GetLastError()), std::system_category());
#else
    return std::error_code(errno, std::generic_category());
#endif
}

// An empty error gives the caller's fallback unchanged.
FileProblem FileProblemOf(const std::error_code& error, FileProblem otherwise)
{
    if (!error)
        return otherwise;
#ifdef Q_OS_WIN
    if (error.category() == std::system_category()) {
        if (const FileProblem problem = windowsProblem(error.value()); problem != FileProblem::None)
            return problem;
    }
#endif
    using std::errc;
    // A path part that is a file rather than a folder reports not_a_directory, which is taken as
    // not found.
    if (error == errc::no_such_file_or_directory || error == errc::not_a_directory)
        return FileProblem::NotFound;
    if (error == errc::permission_denied || error == errc::operation_not_permitted)
        return FileProblem::NoPermission;
    if (error == errc::is_a_directory)
        return FileProblem::IsFolder;
    if (error == errc::no_such_device_or_address || error == errc::no_such_device)
        return FileProblem::NotRegular; // a socket, or a device that is not there
    if (error == errc::no_space_on_device)
        return FileProblem::DiskFull;
#ifdef EDQUOT
    // std::errc has no value for an exceeded disk quota, so EDQUOT is compared by number.
    if (error.category() == std::generic_category() && error.value() == EDQUOT)
        return FileProblem::DiskFull;
#endif
    if (error == errc::read_only_file_system)
        return FileProblem::ReadOnly;
    if (error == errc::device_or_resource_busy || error == errc::text_file_busy)
        return FileProblem::InUse;
    if (error == errc::filename_too_long)
        return FileProblem::NameTooLong;
    return otherwise;
}

// Qt's own error is consulted only when no system error was given.
FileProblem FileProblemOf(const QFileDevice& file, const std::error_code& system, FileProblem otherwise)
{
    if (system)
        return FileProblemOf(system, otherwise);
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        return FileProblem::NoPermission;
    case QFileDevice::ReadError:
        return FileProblem::Unreadable;
    case QFileDevice::WriteError:
        return FileProblem::Unwritable;
    default:
        return otherwise;
    }
}

FileProblem FolderWriteProblem(const QString& folder)
{
#ifdef Q_OS_WIN
    // A folder's read-only attribute does not keep files out there, yet Qt reports it; the
    // attempt itself says why.
    Q_UNUSED(folder);
    return FileProblem::None;
#else
    // Creating a file in a folder needs both write and search permission on it.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
        return FileProblem::None;
    return FileProblemOf(LastSystemError(), FileProblem::Unwritable);
#endif
}

FileContents ReadRegularFile(const QString& path, qint64 atMost)
{
    FileContents contents;
    // Failure never returns partial bytes: the buffer is cleared before the problem is set.
    const auto fail = [&](FileProblem problem) {
        contents.bytes.clear();
        contents.problem = problem;
        return contents;
    };
    // With no limit each read asks for a full chunk; otherwise only what is left. Example: atMost
    // 100000 asks for 65536, then 34464, then 0, which ends the loop.
    const auto wanted = [&] { return atMost < 0 ? kChunk : std::min(kChunk, atMost - contents.bytes.size()); };
#ifdef Q_OS_WIN
    // Opening a folder fails as a refusal here; say what it is instead.
    if (QFileInfo(path).isDir())
        return fail(FileProblem::IsFolder);
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(FileProblemOf(LastSystemError(), FileProblem::Unreadable));
    // A console, a pipe or a device: reading one may never end.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return fail(FileProblem::NotRegular);
    }
    for (qint64 n = wanted(); n > 0; n = wanted()) {
        const qsizetype before = contents.bytes.size();
        // The buffer grows by the full request and is cut back to what arrived, so it never holds
        // an unread tail; a read of 0 bytes is end of file.
        contents.bytes.resize(before + n);
        DWORD got = 0;
        if (!ReadFile(file, contents.bytes.data() + before, DWORD(n), &got, nullptr)) {
            const std::error_code error = LastSystemError();
            CloseHandle(file);
            return fail(FileProblemOf(error, FileProblem::Unreadable));
        }
        contents.bytes.resize(before + qsizetype(got));
        if (got == 0)
            break;
    }
    CloseHandle(file);
#else
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come, and no signal
    // ends the wait. A regular file reads the same either way.
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    // Retried while a signal interrupts the open.
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(FileProblemOf(LastSystemError(), FileProblem::Unreadable));
    struct stat info = {};
    // fstat on the open descriptor checks the very file that was opened, not whatever the path
    // names by now.
    if (::fstat(fd, &info) != 0) {
        const std::error_code error = LastSystemError();
        ::close(fd);
        return fail(FileProblemOf(error, FileProblem::Unreadable));
    }
    // On Unix a folder opens read-only without error, so only this check catches it.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(info.st_mode) ? FileProblem::IsFolder : FileProblem::NotRegular);
    }
    for (qint64 n = wanted(); n > 0; n = wanted()) {
        const qsizetype before = contents.bytes.size();
        contents.bytes.resize(before + n);
        ssize_t got = -1;
        // Retried while a signal interrupts the read; any other failure ends the read with a
        // problem.
        do
            got = ::read(fd, contents.bytes.data() + before, size_t(n));
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            const std::error_code error = LastSystemError();
            ::close(fd);
            return fail(FileProblemOf(error, FileProblem::Unreadable));
        }
        contents.bytes.resize(before + qsizetype(got));
        if (got == 0)
            break;
    }
    ::close(fd);
#endif
    return contents;
}

} // namespace corvane
