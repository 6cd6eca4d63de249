#include "cli/list_command.h"

#include "cli/cli_texts.h"
#include "cli/collect_support.h"
#include "cli/exit_status.h"
#include "cli/journal_support.h"
#include "cli/stop_signals.h"
#include "cli/status_lines.h"
#include "session/journaled_runs.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <cstdio>

namespace corvane {

namespace {

// One run per line: a tab or a line break typed into a box must not split it.
QString OneField(QString text)
{
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    return text;
}

// Local time that says its offset, so a script reads the same moment in any time zone.
QDateTime WithUtcOffset(const QDateTime& time)
{
    return time.toOffsetFromUtc(time.toLocalTime().offsetFromUtc());
}

int WriteRunList(const QList<RunSummary>& runs, bool tsv, StatusLines& status);

} // namespace

int ListCommand(const CliOptions& options, StatusLines& status)
{
    // Only reading: a journal that is not there holds no run and is not made.
    if (MissingJournalRefusal(options))
        return WriteRunList({}, options.tsv, status);
    // A signal ends a wait for a busy journal.
    StopSignals stopSignals([] {});
    JournalLines events(status);
    JournaledRuns runs(JournalPathFor(options), events, stopSignals.flag());
    const int code = [&] {
        if (!runs.open()) {
            status.line(CannotOpenLine(runs));
            return int(kExitNoSuchRun);
        }
        const std::optional<QList<RunSummary>> list = runs.runs();
        if (!list) {
            status.line(CannotReadLine(runs));
            return int(kExitNoSuchRun);
        }
        return WriteRunList(*list, options.tsv, status);
    }();
    return stopSignals.stopped() ? int(kExitInterrupted) : code;
}

namespace {

int WriteRunList(const QList<RunSummary>& runs, bool tsv, StatusLines& status)
{
    // The job column is there once a job is: a journal without jobs lists as it always did.
    const bool jobs = std::any_of(runs.begin(), runs.end(), [](const RunSummary& run) { return run.info.job > 0; });
    const QString jobHeader = !jobs ? QString() : tsv ? QStringLiteral("\tjob") : u'\t' + texts::kCliListJob;
    QString out;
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
        const QString job = run.info.job > 0 ? QString::number(run.info.job) : QString();
        // Scripts find new columns at the end; people find the rules file last, when there is one.
        if (tsv)
            fields << OneField(run.info.rulesPath) << run.info.rulesHash;
        if (jobs)
            fields << job;
        if (!tsv && !run.info.rulesPath.isEmpty())
            fields << texts::kCliListRulesFile.arg(OneField(QDir::toNativeSeparators(run.info.rulesPath)));
        out += fields.join(u'\t') + u'\n';
    }
    const QByteArray bytes = out.toUtf8();
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()) && std::fflush(stdout) == 0)
        return kExitDone;
    status.line(texts::kCliStdoutFailed);
    return kExitProbeFailed;
}

} // namespace

} // namespace corvane
