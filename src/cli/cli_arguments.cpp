#include "cli/cli_arguments.h"

#include "cli/cli_texts.h"
#include "export/export_writer.h"
#include "portal/search_urls.h"
#include "workflow/texts.h"

#include <QHash>

namespace corvane {

namespace {

enum class ValueRule {
    None,     // a flag
    Required, // "--name value" or "--name=value"
    Inline,   // only "--name=value"; "--name" alone is the flag
};

struct OptionSpec
{
    QStringView name;
    ValueRule value;
};

constexpr OptionSpec kOptions[] = {
    {u"--keyword", ValueRule::Required},     {u"--region", ValueRule::Required},
    {u"--introductions", ValueRule::None},   {u"--output", ValueRule::Required},
    {u"--journal", ValueRule::Required},     {u"--no-journal", ValueRule::None},
    {u"--list-runs", ValueRule::None},       {u"--export-run", ValueRule::Required},
    {u"--resume", ValueRule::Inline},        {u"--retry-failed", ValueRule::Inline},
};

const OptionSpec* FindOption(QStringView name)
{
    for (const OptionSpec& spec : kOptions) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

// A run's number: a positive decimal.
std::optional<qint64> ParseRunId(const QString& text)
{
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    if (!ok || id <= 0 || text.startsWith(u'+'))
        return std::nullopt;
    return id;
}

} // namespace

CliParse ParseCliArguments(const QStringList& arguments)
{
    CliParse parse;
    CliOptions options;
    options.region = QString::fromUtf16(kAllRegions);
    QHash<QString, std::optional<QString>> given; // option name -> its value, if any

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--help" || argument == u"-h") {
            parse.help = true;
            return parse;
        }
        if (!argument.startsWith(u"--")) {
            parse.error = texts::kCliUnexpectedArgument.arg(argument);
            return parse;
        }
        // "--name=value" or "--name value"; a value may itself begin with "-".
        const qsizetype equals = argument.indexOf(u'=');
        const QString name = equals < 0 ? argument : argument.left(equals);
        std::optional<QString> value;
        if (equals >= 0)
            value = argument.mid(equals + 1);

        const OptionSpec* spec = FindOption(name);
        if (!spec) {
            parse.error = texts::kCliUnknownOption.arg(argument);
            return parse;
        }
        if (given.contains(name)) {
            parse.error = texts::kCliRepeatedOption.arg(name);
            return parse;
        }
        if (spec->value == ValueRule::None && value) {
            parse.error = texts::kCliUnexpectedValue.arg(name);
            return parse;
        }
        if (spec->value == ValueRule::Required && !value) {
            if (i + 1 >= arguments.size()) {
                parse.error = texts::kCliMissingValue.arg(name);
                return parse;
            }
            value = arguments[++i];
        }
        given.insert(name, value);
    }

    auto has = [&](const char16_t* name) { return given.contains(QString::fromUtf16(name)); };
    auto valueOf = [&](const char16_t* name) { return given.value(QString::fromUtf16(name)).value_or(QString()); };

    // One command at most; collecting is the default.
    int commands = 0;
    for (const auto& [flag, command] : {std::pair{u"--list-runs", CliCommand::ListRuns},
                                        std::pair{u"--export-run", CliCommand::ExportRun},
                                        std::pair{u"--resume", CliCommand::Resume},
                                        std::pair{u"--retry-failed", CliCommand::RetryFailed}}) {
        if (has(flag)) {
            options.command = command;
            ++commands;
        }
    }
    if (commands > 1) {
        parse.error = texts::kCliOneCommand;
        return parse;
    }

    const bool collecting = options.command == CliCommand::Collect;
    if (!collecting) {
        for (const char16_t* searchOption : {u"--keyword", u"--region", u"--introductions"}) {
            if (has(searchOption)) {
                parse.error = texts::kCliNotWithJournalCommand.arg(QString::fromUtf16(searchOption));
                return parse;
            }
        }
        if (has(u"--no-journal")) {
            parse.error = texts::kCliNoJournalConflict;
            return parse;
        }
    }
    if (has(u"--no-journal") && has(u"--journal")) {
        parse.error = texts::kCliNoJournalConflict;
        return parse;
    }
    if (options.command == CliCommand::ListRuns && has(u"--output")) {
        parse.error = texts::kCliNotWithJournalCommand.arg(QStringLiteral("--output"));
        return parse;
    }

    for (const char16_t* idOption : {u"--export-run", u"--resume", u"--retry-failed"}) {
        const std::optional<QString> value = given.value(QString::fromUtf16(idOption));
        if (!has(idOption) || !value)
            continue;
        options.runId = ParseRunId(*value);
        if (!options.runId) {
            parse.error = texts::kCliBadRunId.arg(QString::fromUtf16(idOption), *value);
            return parse;
        }
    }

    options.keyword = valueOf(u"--keyword");
    if (has(u"--region"))
        options.region = valueOf(u"--region");
    options.introductionsWanted = has(u"--introductions");
    options.output = valueOf(u"--output");
    options.journal = valueOf(u"--journal");
    options.noJournal = has(u"--no-journal");

    if (collecting && options.keyword.isEmpty()) {
        parse.error = texts::kEmptyKeyword;
        return parse;
    }
    if (has(u"--journal") && options.journal.isEmpty()) {
        parse.error = texts::kCliMissingValue.arg(QStringLiteral("--journal"));
        return parse;
    }
    if (has(u"--output") && !ExportFormatForPath(options.output)) {
        parse.error = texts::kCliBadEnding.arg(options.output);
        return parse;
    }
    parse.options = options;
    return parse;
}

} // namespace corvane
