#include "cli/journal_commands.h"

#include "cli/cli_texts.h"
#include "cli/exit_status.h"
#include "cli/row_output.h"
#include "cli/status_lines.h"
#include "journal/journal.h"
#include "journal/journal_texts.h"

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

} // namespace

QString JournalPathFor(const CliOptions& options)
{
    return options.journal.isEmpty() ? Journal::DefaultPath() : options.journal;
}

bool OpenJournalFor(const CliOptions& options, Journal& journal, StatusLines& status)
{
    const QString path = JournalPathFor(options);
    if (!journal.open(path)) {
        status.line(texts::kCliJournalCannotOpen.arg(path, journal.error()));
        return false;
    }
    if (!journal.brokenCopy().isEmpty())
        status.line(texts::kJournalMovedAside.arg(journal.brokenCopy()));
    return true;
}

int ListRuns(Journal& journal)
{
    QString out = texts::kCliListHeader + u'\n';
    for (const RunSummary& run : journal.runs()) {
        const QStringList fields{
            QString::number(run.id),
            run.started.toLocalTime().toString(Qt::ISODate),
            OneField(run.info.keyword),
            OneField(run.info.region),
            run.info.introductionsWanted ? texts::kCliYes : texts::kCliNo,
            QString::number(run.rows),
            QString::number(run.failedPages),
            RunStatusName(run.status),
        };
        out += fields.join(u'\t') + u'\n';
    }
    const QByteArray bytes = out.toUtf8();
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
                   && std::fflush(stdout) == 0
               ? kExitDone
               : kExitProbeFailed;
}

int ExportRun(Journal& journal, qint64 runId, const QString& output, StatusLines& status)
{
    if (!journal.run(runId)) {
        status.line(texts::kNoSuchRun.arg(runId));
        return kExitNoSuchRun;
    }
    RowOutput rows;
    if (!rows.open(output)) {
        status.line(rows.error());
        return kExitBadArguments;
    }
    for (const JournalRow& row : journal.rows(runId)) {
        if (!rows.writeRow(row.record.columns))
            break;
    }
    if (!rows.finish()) {
        status.line(rows.error());
        return kExitProbeFailed;
    }
    return kExitDone;
}

std::optional<RunSummary> RunToResume(Journal& journal, std::optional<qint64> runId, StatusLines& status)
{
    if (!runId) {
        for (const RunSummary& run : journal.runs()) {
            if (run.status == RunStatus::Interrupted)
                return run;
        }
        status.line(texts::kCliNothingToResume);
        return std::nullopt;
    }
    const std::optional<RunSummary> run = journal.run(*runId);
    if (!run)
        status.line(texts::kNoSuchRun.arg(*runId));
    else if (run->status == RunStatus::Completed)
        status.line(texts::kCliRunCompleted.arg(*runId));
    else if (run->held)
        status.line(texts::kCliRunHeld.arg(*runId));
    else
        return run;
    return std::nullopt;
}

} // namespace corvane
