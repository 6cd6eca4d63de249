#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <system_error>

namespace corvane {

// Why a file could not be used. Every message about a user's file ends with its words, so
// that no system text in English turns up in a Chinese line.
enum class FileProblem {
    None,
    NotFound,     // the file, or a folder on its way, is not there
    NoPermission,
    IsFolder,
    NotRegular,   // a pipe, a device or a socket: reading one may wait for ever
    DiskFull,
    ReadOnly,
    InUse,        // another program holds it open (Windows)
    NameTooLong,
    Unreadable,   // any other failure to read
    Unwritable,   // any other failure to write
};

QString FileProblemText(FileProblem problem);

// The system's error (errno; GetLastError on Windows), taken right after the call that failed.
std::error_code LastSystemError();
// The problem a system error stands for; `otherwise` when it has no words of its own.
FileProblem FileProblemOf(const std::error_code& error, FileProblem otherwise);
// The same for a QFile that failed, with the system error taken right after the failing call;
// the file's own error speaks when the system's says nothing.
FileProblem FileProblemOf(const QFileDevice& file, const std::error_code& system, FileProblem otherwise);

// Why no file can be made in a folder (read-only, no permission); None when one can, and
// always on Windows, where only the attempt tells.
FileProblem FolderWriteProblem(const QString& folder);

struct FileContents
{
    QByteArray bytes;
    FileProblem problem = FileProblem::None;
    bool ok() const { return problem == FileProblem::None; }
};

// The bytes of a regular file, at most `atMost` of them (all when negative). Anything else is
// refused without waiting: a FIFO would hold the open until a writer comes, a device may never
// end. The file is opened without blocking and then looked at, so nothing can be swapped in
// between.
FileContents ReadRegularFile(const QString& path, qint64 atMost = -1);

} // namespace corvane
