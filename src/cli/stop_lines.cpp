/*
 * Builds the lines told when a run stops. Each continuation command starts from corvane-collect
 * with its option and run or job number, then WithGiven appends the options the stopped command
 * was given, with file names shell-quoted, so that the hint can be pasted back as it is.
 */
#include "cli/stop_lines.h"

#include "cli/cli_texts.h"

#include <QRegularExpression>

namespace corvane {

namespace {

// A word the shell takes as it is: a file name with blanks or quotes is put in single quotes.
QString ShellWord(const QString& text)
{
    // Only letters, digits, underscore and @%+=:,./- pass bare: report.csv stays as it is, while
    // my file.csv becomes 'my file.csv'.
    static const QRegularExpression plain(QStringLiteral("^[\\w@%+=:,./-]+$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    if (plain.match(text).hasMatch())
        return text;
    // A quote cannot be escaped inside single quotes, so each ' becomes '\'' (close, escaped
    // quote, reopen): it's becomes 'it'\''s'.
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

QString WithGiven(QString command, const CliOptions& given)
{
    if (!given.journal.isEmpty())
        command += QStringLiteral(" --journal ") + ShellWord(given.journal);
    if (!given.output.isEmpty())
        command += QStringLiteral(" --output ") + ShellWord(given.output);
    // A count of 1 adds nothing; 4 adds --parallel 4.
    if (given.connections != 1)
        command += QStringLiteral(" --parallel %1").arg(given.connections);
    if (!given.rules.isEmpty())
        command += QStringLiteral(" --rules ") + ShellWord(given.rules);
    return command;
}

} // namespace

QString ContinueCommand(const QString& option, qint64 runId, const CliOptions& given)
{
    return WithGiven(QStringLiteral("corvane-collect %1=%2").arg(option).arg(runId), given);
}

QString JobResumeHint(qint64 jobId, const CliOptions& given)
{
    return texts::kCliResumeHint.arg(WithGiven(QStringLiteral("corvane-collect --resume --job %1").arg(jobId), given));
}

QString ResumeHint(qint64 runId, const CliOptions& given)
{
    return texts::kCliResumeHint.arg(ContinueCommand(QStringLiteral("--resume"), runId, given));
}

QString InterruptedLine(std::optional<qint64> runId, int rows, const CliOptions& given)
{
    if (!runId)
        return texts::kCliInterruptedUnjournaled.arg(rows);
    return texts::kCliInterrupted.arg(*runId).arg(rows) + ResumeHint(*runId, given);
}

QString RetryInterruptedLine(qint64 runId, const CliOptions& given)
{
    return texts::kCliRetryInterrupted.arg(runId)
           + texts::kCliRetryHint.arg(ContinueCommand(QStringLiteral("--retry-failed"), runId, given));
}

} // namespace corvane
