/*
 * Serves the journal's command-line verbs on top of a Journal object. It picks which journal file
 * the options name, opens it and reports a failure on standard error, refuses an output path that
 * would land on the journal or its side files, and turns refusals and run states into lines. It
 * also prints the run list and exports one run. ListRuns and ExportRun check ReadSucceeded right
 * after each read, because the Journal keeps a failed read on itself rather than in the value it
 * returns. WriteRunList builds the whole listing in memory and then writes it to stdout in one
 * call.
 */
#include "cli/journal_commands.h"

#include "cli/cli_texts.h"
#include "cli/exit_status.h"
#include "cli/row_output.h"
#include "cli/status_lines.h"
#include "journal/journal.h"
#include "journal/journal_texts.h"
#include "session/journaled_runs.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace corvane {

namespace {

// One run per line: a tab or a line break typed into a box must not split it.
QString OneField(QString text)
{
    // Characters below 0x20 and DEL become spaces, so "a\tb" turns into "a b" and the tab-joined
    // row keeps its column count.
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    return text;
}

// Local time that says its offset, so a script reads the same moment in any time zone.
QDateTime WithUtcOffset(const QDateTime& time)
{
    // The local offset is given in seconds, for example 28800 for UTC+8, so an ISO date then ends
    // in "+08:00" instead of bare local time.
    return time.toOffsetFromUtc(time.toLocalTime().offsetFromUtc());
}

} // namespace

QString JournalPathFor(const CliOptions& options)
{
    // An empty --journal value means the shared default path.
    return options.journal.isEmpty() ? Journal::DefaultPath() : options.journal;
}

std::optional<RunRefusal> MissingJournalRefusal(const CliOptions& options)
{
    // Only existence is checked here; a file that exists but cannot be opened is left for the open
    // step to report.
    if (QFileInfo::exists(JournalPathFor(options)))
        return std::nullopt;
    // A run named in a journal that is absent cannot exist, so NoSuchRun comes before the refusal
    // that depends on the command.
    if (options.runId)
        return RunRefusal::NoSuchRun;
    return options.command == CliCommand::RetryFailed ? RunRefusal::NothingToRetry : RunRefusal::NothingToResume;
}

QString RunStatusWord(RunStatus status)
{
    // There is no default, so a value outside the listed ones falls through to the English name
    // below.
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

bool OpenJournalFor(const CliOptions& options, Journal& journal, StatusLines& status)
{
    const QString path = JournalPathFor(options);
    // Journal::open reports its failure through error(), and the line shows the path as the
    // options gave it.
    if (!journal.open(path)) {
        status.line(texts::kCliJournalCannotOpen.arg(path, journal.error()));
        return false;
    }
    // A non-empty brokenCopy means open moved an unreadable file aside; the user is told where it
    // went, but the open still counts as a success.
    if (!journal.brokenCopy().isEmpty())
        status.line(texts::kJournalMovedAside.arg(journal.brokenCopy()));
    return true;
}

namespace {

// The path a file has or would have: links in it and in its folder resolved.
QString Resolved(const QString& path)
{
    const QFileInfo info(path);
    // An existing file gets its canonical path, with every link resolved.
    if (info.exists())
        return info.canonicalFilePath();
    // For a file not yet made, only its folder is resolved. With /home/u/d linking to /data,
    // "/home/u/d/j.db-wal" becomes "/data/j.db-wal".
    const QFileInfo folder(info.absolutePath());
    // When the folder is missing too, the path is made absolute without resolving links, so
    // relative and absolute spellings still compare equal.
    const QString base = folder.exists() ? folder.canonicalFilePath() : folder.absoluteFilePath();
    return base + u'/' + info.fileName();
}

#ifdef Q_OS_WIN
// The volume and file index: what the inode is elsewhere (st_ino is always 0 on Windows).
bool FileIdentity(const QString& path, BY_HANDLE_FILE_INFORMATION* info)
{
    // Access 0 opens the file for its metadata only, and the backup-semantics flag lets a folder
    // open as well. The sharing flags let the open succeed while another holder has the file open.
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(file, info);
    // The handle is closed whether or not the information call succeeded.
    CloseHandle(file);
    return ok;
}

bool SameInode(const QString& a, const QString& b)
{
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    // Both lookups must succeed, so a path that does not exist yet gives false and leaves the
    // decision to the string comparison.
    return FileIdentity(a, &first) && FileIdentity(b, &second)
           && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber
           && first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}
#else
bool SameInode(const QString& a, const QString& b)
{
    struct stat first{};
    struct stat second{};
    // Device and inode together name one file, which also catches a hard link that canonical paths
    // would not match.
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 && ::stat(QFile::encodeName(b).constData(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
#endif

} // namespace

bool IsJournalFile(const QString& output, const QString& journalPath)
{
    const QString out = Resolved(output);
    const QString journal = Resolved(journalPath);
    // The empty suffix covers the journal itself; the other three cover its side files.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        // SameInode is given the unresolved paths; stat follows symlinks in any case.
        if (out == journal + suffix || SameInode(output, journalPath + suffix))
            return true;
    }
    // Lock files are matched by name only, for example "/data/j.db.run-7.lock" or
    // "/data/j.db.job-2.lock".
    return (out.startsWith(journal + QStringLiteral(".run-")) || out.startsWith(journal + QStringLiteral(".job-")))
           && out.endsWith(QStringLiteral(".lock"));
}

QString RefusalLine(RunRefusal refusal, std::optional<qint64> id, const std::optional<RunSummary>& run,
                    const JournaledRuns& runs)
{
    // The number shown is the found run's id, otherwise the id asked for, otherwise 0.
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
    // Unreadable and None both fall through to the cannot-read line below.
    case RunRefusal::Unreadable:
    case RunRefusal::None:
        break;
    }
    return texts::kCliJournalCannotRead.arg(runs.path(), runs.error());
}

bool ReadSucceeded(const Journal& journal, StatusLines& status)
{
    // lastReadFailed describes the latest read, so this must be called straight after the read it
    // judges.
    if (!journal.lastReadFailed())
        return true;
    status.line(texts::kCliJournalCannotRead.arg(QDir::toNativeSeparators(journal.path()), journal.error()));
    return false;
}

int ListRuns(Journal& journal, bool tsv, StatusLines& status)
{
    const QList<RunSummary> runs = journal.runs();
    // On a failed read, nothing is written to stdout.
    if (!ReadSucceeded(journal, status))
        return kExitNoSuchRun;
    return WriteRunList(runs, tsv, status);
}

int WriteRunList(const QList<RunSummary>& runs, bool tsv, StatusLines& status)
{
    // The job column is there once a job is: a journal without jobs lists as it always did.
    const bool jobs = std::any_of(runs.begin(), runs.end(), [](const RunSummary& run) { return run.info.job > 0; });
    // Scripts get a fixed English column name and people get the translated one; the header gets
    // no job column when no run has a job.
    const QString jobHeader = !jobs ? QString() : tsv ? QStringLiteral("\tjob") : u'\t' + texts::kCliListJob;
    QString out;
    // The TSV form always prints its header, even with no runs, while people see the no-runs line
    // in place of a header.
    if (tsv)
        out = texts::kCliListTsvHeader + jobHeader + u'\n';
    else
        out = (runs.isEmpty() ? texts::kCliNoRuns : texts::kCliListHeader + jobHeader) + u'\n';
    for (const RunSummary& run : runs) {
        QStringList fields{
            QString::number(run.id),
            tsv ? WithUtcOffset(run.started).toString(Qt::ISODate) : run.started.toLocalTime().toString(Qt::ISODate),
            OneField(run.info.keyword),
            OneField(run.info.region),
            tsv ? (run.info.introductionsWanted ? QStringLiteral("yes") : QStringLiteral("no"))
                : (run.info.introductionsWanted ? texts::kCliYes : texts::kCliNo),
            QString::number(run.rows),
            QString::number(run.failedPages),
            tsv ? RunStatusName(run.status) : RunStatusWord(run.status),
        };
        // A run outside any job gets an empty job cell, so the column stays aligned when other
        // runs have one.
        const QString job = run.info.job > 0 ? QString::number(run.info.job) : QString();
        // Scripts find new columns at the end; people find the rules file last, when there is one.
        if (tsv)
            fields << OneField(run.info.rulesPath) << run.info.rulesHash;
        // In TSV the job column follows rulesPath and rulesHash, so a row ends "…status, rules
        // path, hash, job".
        if (jobs)
            fields << job;
        // People get the rules-file field only when a rules file was used, so such rows have one
        // field fewer.
        if (!tsv && !run.info.rulesPath.isEmpty())
            fields << texts::kCliListRulesFile.arg(OneField(QDir::toNativeSeparators(run.info.rulesPath)));
        out += fields.join(u'\t') + u'\n';
    }
    const QByteArray bytes = out.toUtf8();
    // A short write or a failed flush, for example on a closed pipe, counts as a failure.
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()) && std::fflush(stdout) == 0)
        return kExitDone;
    status.line(texts::kCliStdoutFailed);
    return kExitProbeFailed;
}

int ExportRun(Journal& journal, qint64 runId, const QString& output, StatusLines& status)
{
    // The lookup's own read is judged by ReadSucceeded before known is trusted.
    const bool known = journal.run(runId).has_value();
    if (!ReadSucceeded(journal, status))
        return kExitNoSuchRun;
    if (!known) {
        status.line(texts::kNoSuchRun.arg(runId));
        return kExitNoSuchRun;
    }
    // Read whole before anything is written: a failed read must not leave a shortened file.
    const QList<JournalRow> journalRows = journal.rows(runId);
    if (!ReadSucceeded(journal, status))
        return kExitNoSuchRun;
    RowOutput rows;
    // An output path that cannot be opened is reported as a bad argument.
    if (!rows.open(output))
        return TellBadArguments(status, rows.error());
    for (const JournalRow& row : journalRows) {
        // A row that fails to write stops the loop, and the outcome is then judged by finish()
        // alone.
        if (!rows.writeRow(row.record.columns))
            break;
    }
    // If finishing the output fails, the command reports the error and returns the probe-failed
    // status.
    if (!rows.finish()) {
        status.line(rows.error());
        return kExitProbeFailed;
    }
    return kExitDone;
}

} // namespace corvane
