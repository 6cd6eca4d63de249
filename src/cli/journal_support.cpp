/*
 * Holds the helpers the journal verbs share, working through JournaledRuns. They pick the journal
 * path from the options, give the refusal for a missing journal without creating one, and check
 * whether an output path is the journal or one of its side files. They also word refusals for runs
 * and for jobs, and the cannot-read and cannot-open lines. Path matching compares resolved paths
 * and also file identity, so links, relative paths and hard links to the journal are all caught.
 */
#include "cli/journal_support.h"

#include "cli/cli_texts.h"
#include "journal/journal_texts.h"
#include "session/journaled_runs.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace corvane {

QString JournalPathFor(const CliOptions& options)
{
    // An empty --journal value means the shared default path.
    return options.journal.isEmpty() ? JournaledRuns::DefaultPath() : options.journal;
}

std::optional<RunRefusal> MissingJournalRefusal(const CliOptions& options)
{
    // Only existence is checked, so a command that only reads never creates the file.
    if (QFileInfo::exists(JournalPathFor(options)))
        return std::nullopt;
    // A named run cannot exist in an absent journal, so NoSuchRun comes before the refusal that
    // depends on the command.
    if (options.runId)
        return RunRefusal::NoSuchRun;
    return options.command == CliCommand::RetryFailed ? RunRefusal::NothingToRetry : RunRefusal::NothingToResume;
}

QString RunStatusWord(RunStatus status)
{
    // There is no default, so a value outside the listed ones falls through to the English name.
    switch (status) {
    case RunStatus::Running:
        return texts::kCliStateRunning;
    case RunStatus::Completed:
        return texts::kCliStateCompleted;
    case RunStatus::Cancelled:
        return texts::kCliStateCancelled;
    case RunStatus::Interrupted:
        return texts::kCliStateInterrupted;
    case RunStatus::Abandoned:
        return texts::kCliStateAbandoned;
    }
    return RunStatusName(status);
}

namespace {

// The path a file has or would have: links in it and in its folder resolved.
QString Resolved(const QString& path)
{
    const QFileInfo info(path);
    // An existing file gets its canonical path; for one not yet made, only its folder is resolved.
    if (info.exists())
        return info.canonicalFilePath();
    const QFileInfo folder(info.absolutePath());
    // When the folder is missing, the path is made absolute without resolving links.
    const QString base = folder.exists() ? folder.canonicalFilePath() : folder.absoluteFilePath();
    return base + u'/' + info.fileName();
}

#ifdef Q_OS_WIN
// The volume and file index: what the inode is elsewhere (st_ino is always 0 on Windows).
bool FileIdentity(const QString& path, BY_HANDLE_FILE_INFORMATION* info)
{
    // The file is opened for metadata only; the backup-semantics flag lets folders open too.
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(file, info);
    CloseHandle(file);
    return ok;
}

bool SameInode(const QString& a, const QString& b)
{
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    // A path that does not exist gives false, which leaves the decision to the name comparison.
    return FileIdentity(a, &first) && FileIdentity(b, &second)
           && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber
           && first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}
#else
bool SameInode(const QString& a, const QString& b)
{
    struct stat first{};
    struct stat second{};
    // Matching device and inode also catches a hard link to the journal.
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 && ::stat(QFile::encodeName(b).constData(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
#endif

} // namespace

bool IsJournalFile(const QString& output, const QString& journalPath)
{
    const QString out = Resolved(output);
    const QString journal = Resolved(journalPath);
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        // This covers the journal and each of its three suffixed side files.
        if (out == journal + suffix || SameInode(output, journalPath + suffix))
            return true;
    }
    // Lock files are matched by name only, for example "/data/j.db.job-2.lock".
    return (out.startsWith(journal + QStringLiteral(".run-")) || out.startsWith(journal + QStringLiteral(".job-")))
           && out.endsWith(QStringLiteral(".lock"));
}

QString RefusalLine(RunRefusal refusal, std::optional<qint64> id, const std::optional<RunSummary>& run,
                    const JournaledRuns& runs)
{
    // For job refusals, callers pass the job id as id and no run, so the job's number is what gets
    // shown.
    const qint64 number = run ? run->id : id.value_or(0);
    switch (refusal) {
    case RunRefusal::NoSuchRun:
        return texts::kNoSuchRun.arg(number);
    case RunRefusal::NothingToResume:
        return texts::kCliNothingToResume;
    case RunRefusal::Completed:
        return texts::kCliRunCompleted.arg(number);
    case RunRefusal::Held:
        return texts::kCliRunHeld.arg(number);
    case RunRefusal::NotFinished:
        // With no run found, the state part of the line is left empty.
        return texts::kCliRunNotFinished.arg(number).arg(run ? RunStatusWord(run->status) : QString());
    case RunRefusal::NothingToRetry:
        return texts::kCliNothingToRetry;
    case RunRefusal::NoSuchJob:
        return texts::kNoSuchJob.arg(number);
    case RunRefusal::JobCompleted:
        return texts::kCliJobCompleted.arg(number);
    case RunRefusal::JobHeld:
        return texts::kCliJobHeld.arg(number);
    case RunRefusal::PartOfJob: // the command line deletes nothing
    // PartOfJob, Unreadable and None all fall through to the cannot-read line.
    case RunRefusal::Unreadable:
    case RunRefusal::None:
        break;
    }
    return texts::kCliJournalCannotRead.arg(runs.path(), runs.error());
}

QString CannotReadLine(const JournaledRuns& runs)
{
    // This line shows the path with native separators, while the cannot-open line shows it as
    // JournaledRuns holds it.
    return texts::kCliJournalCannotRead.arg(QDir::toNativeSeparators(runs.path()), runs.error());
}

QString CannotOpenLine(const JournaledRuns& runs)
{
    return texts::kCliJournalCannotOpen.arg(runs.path(), runs.error());
}

} // namespace corvane
