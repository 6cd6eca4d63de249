#include "cli/stop_lines.h"

#include "cli/cli_texts.h"

#include <QRegularExpression>

namespace corvane {

namespace {

// A word the shell takes as it is: a file name with blanks or quotes is put in single quotes.
QString ShellWord(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^[\\w@%+=:,./-]+$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    if (plain.match(text).hasMatch())
        return text;
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

QString WithJournal(QString command, const QString& journal)
{
    if (!journal.isEmpty())
        command += QStringLiteral(" --journal ") + ShellWord(journal);
    return command;
}

} // namespace

QString ContinueCommand(const QString& option, qint64 runId, const QString& journal)
{
    return WithJournal(QStringLiteral("corvane-collect %1=%2").arg(option).arg(runId), journal);
}

QString JobResumeHint(qint64 jobId, const QString& journal)
{
    return texts::kCliResumeHint.arg(WithJournal(QStringLiteral("corvane-collect --resume --job %1").arg(jobId), journal));
}

QString ResumeHint(qint64 runId, const QString& journal)
{
    return texts::kCliResumeHint.arg(ContinueCommand(QStringLiteral("--resume"), runId, journal));
}

QString InterruptedLine(std::optional<qint64> runId, int rows, const QString& journal)
{
    if (!runId)
        return texts::kCliInterruptedUnjournaled.arg(rows);
    return texts::kCliInterrupted.arg(*runId).arg(rows) + ResumeHint(*runId, journal);
}

QString RetryInterruptedLine(qint64 runId, const QString& journal)
{
    return texts::kCliRetryInterrupted.arg(runId)
           + texts::kCliRetryHint.arg(ContinueCommand(QStringLiteral("--retry-failed"), runId, journal));
}

} // namespace corvane
