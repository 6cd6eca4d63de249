/*
 * Turns the command-line arguments into CliOptions. ParseOptions first checks the arguments
 * against the kOptions table. ParseCliArguments then picks at most one command, refuses options
 * that do not fit that command, and parses --parallel and the run and job numbers. It builds the
 * searches either from a --searches file or from the keywords and regions. Every check returns at
 * the first problem with one error text, and parse.options is filled only once every check has
 * passed.
 */
#include "cli/cli_arguments.h"

#include "cli/cli_texts.h"
#include "session/search_list.h"
#include "export/export_writer.h"
#include "portal/parallel_reader.h"
#include "portal/search_urls.h"
#include "startup/command_line.h"
#include "workflow/texts.h"

namespace corvane {

namespace {

// The loops that refuse options which do not fit a command walk this table in order, so the first
// clashing option listed here is the one the error names.
const QList<OptionRule> kOptions = {
    {QStringLiteral("--keyword"), OptionValue::Required, true}, {QStringLiteral("--region"), OptionValue::Required, true},
    {QStringLiteral("--searches"), OptionValue::Required},    {QStringLiteral("--with-source"), OptionValue::None},
    {QStringLiteral("--job"), OptionValue::Required},
    {QStringLiteral("--introductions"), OptionValue::None},   {QStringLiteral("--output"), OptionValue::Required},
    {QStringLiteral("--journal"), OptionValue::Required},     {QStringLiteral("--no-journal"), OptionValue::None},
    {QStringLiteral("--list-runs"), OptionValue::None},       {QStringLiteral("--export-run"), OptionValue::Optional},
    {QStringLiteral("--resume"), OptionValue::Inline},        {QStringLiteral("--retry-failed"), OptionValue::Inline},
    {QStringLiteral("--parallel"), OptionValue::Required},    {QStringLiteral("--verbose"), OptionValue::None},
    {QStringLiteral("--tsv"), OptionValue::None},            {QStringLiteral("--rules"), OptionValue::Required},
    {QStringLiteral("--print-rules"), OptionValue::None},     {QStringLiteral("--check-rules"), OptionValue::Required},
    {QStringLiteral("--only-new"), OptionValue::None},        {QStringLiteral("--forget-known"), OptionValue::Inline},
};

// A run's number: a positive decimal.
std::optional<qint64> ParseRunId(const QString& text)
{
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    // toLongLong accepts a leading '+', so it is refused here by hand. Zero and negatives are
    // refused as well: "7" gives 7, while "+7", "0", "-3" and "x" give nothing.
    if (!ok || id <= 0 || text.startsWith(u'+'))
        return std::nullopt;
    return id;
}

} // namespace

CliParse ParseCliArguments(const QStringList& arguments)
{
    CliParse parse;
    CliOptions options;
    // This default region is used when collecting with keywords but no --region.
    options.region = QString::fromUtf16(kAllRegions);
    const ParsedOptions parsed =
        ParseOptions(arguments, kOptions,
                     {texts::kCliUnknownOption, texts::kCliMissingValue, texts::kCliUnexpectedValue,
                      texts::kCliRepeatedOption, texts::kCliUnexpectedArgument});
    // Help or an error in the option syntax ends parsing before any check of meaning is made.
    if (parsed.help || !parsed.error.isEmpty()) {
        parse.help = parsed.help;
        parse.error = parsed.error;
        return parse;
    }

    auto has = [&](const char16_t* name) { return parsed.has(QString::fromUtf16(name)); };
    auto valueOf = [&](const char16_t* name) { return parsed.value(QString::fromUtf16(name)); };

    // One command at most; collecting is the default.
    int commands = 0;
    // Every command flag that is present is counted. With two or more of them the stored command
    // does not matter, because the error follows.
    for (const auto& [flag, command] : {std::pair{u"--list-runs", CliCommand::ListRuns},
                                        std::pair{u"--export-run", CliCommand::ExportRun},
                                        std::pair{u"--resume", CliCommand::Resume},
                                        std::pair{u"--retry-failed", CliCommand::RetryFailed},
                                        std::pair{u"--print-rules", CliCommand::PrintRules},
                                        std::pair{u"--check-rules", CliCommand::CheckRules},
                                        std::pair{u"--forget-known", CliCommand::ForgetKnown}}) {
        if (has(flag)) {
            options.command = command;
            ++commands;
        }
    }
    if (commands > 1) {
        parse.error = texts::kCliOneCommand;
        return parse;
    }

    // The rules commands read no journal and fetch nothing: they take no other option, but
    // --check-rules reads with the rules --rules names.
    if (options.command == CliCommand::PrintRules || options.command == CliCommand::CheckRules) {
        // For --print-rules every other option is refused. For --check-rules every option but
        // --rules is refused, and the error names the first offender in kOptions order.
        const QString command =
            options.command == CliCommand::PrintRules ? QStringLiteral("--print-rules") : QStringLiteral("--check-rules");
        for (const OptionRule& rule : kOptions) {
            const QString& name = rule.name;
            if (parsed.has(name) && name != command && !(name == u"--rules" && options.command == CliCommand::CheckRules)) {
                parse.error = texts::kCliNotWithCommand.arg(name, command);
                return parse;
            }
        }
    }
    if (has(u"--rules") && (options.command == CliCommand::ListRuns || options.command == CliCommand::ExportRun
                            || options.command == CliCommand::PrintRules)) {
        parse.error = texts::kCliRulesNotHere;
        return parse;
    }

    // Forgetting reads no page: it takes the journal, and --job, only.
    if (options.command == CliCommand::ForgetKnown) {
        for (const OptionRule& rule : kOptions) {
            const QString& name = rule.name;
            if (parsed.has(name) && name != u"--forget-known" && name != u"--job" && name != u"--journal") {
                parse.error = texts::kCliNotWithCommand.arg(name, QStringLiteral("--forget-known"));
                return parse;
            }
        }
    }
    // Nothing is known without the journal; a resumed run keeps the mode it started with.
    if (has(u"--only-new") && options.command != CliCommand::Collect && options.command != CliCommand::Resume) {
        parse.error = texts::kCliOnlyNewOnlyWith;
        return parse;
    }
    if (has(u"--only-new") && has(u"--no-journal")) {
        parse.error = texts::kCliOnlyNewNoJournal;
        return parse;
    }
    options.onlyNew = has(u"--only-new");

    const bool collecting = options.command == CliCommand::Collect;
    // Commands other than collecting work from the journal, so search options and --no-journal are
    // refused with them.
    if (!collecting) {
        for (const char16_t* searchOption : {u"--keyword", u"--region", u"--introductions", u"--searches"}) {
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
    // Connections are for fetching: the journal's own commands fetch nothing.
    if (options.command == CliCommand::ListRuns || options.command == CliCommand::ExportRun) {
        for (const char16_t* fetchOption : {u"--parallel", u"--verbose"}) {
            if (has(fetchOption)) {
                parse.error = texts::kCliNotWithReadingCommand.arg(QString::fromUtf16(fetchOption));
                return parse;
            }
        }
    }
    if (has(u"--parallel")) {
        const QString text = valueOf(u"--parallel");
        bool ok = false;
        const int count = text.toInt(&ok);
        // The value must lie between 1 and kMaxConnections, with no sign and no surrounding
        // spaces: "4" passes, while " 4", "+4" and "0" fail.
        if (!ok || count < 1 || count > kMaxConnections || text.startsWith(u'+') || text != text.trimmed()) {
            parse.error = texts::kCliBadParallel.arg(text).arg(kMaxConnections);
            return parse;
        }
        options.connections = count;
    }
    options.verbose = has(u"--verbose");
    if (has(u"--tsv") && options.command != CliCommand::ListRuns) {
        parse.error = texts::kCliTsvOnlyWithList;
        return parse;
    }
    options.tsv = has(u"--tsv");
    if (options.command == CliCommand::ListRuns && has(u"--output")) {
        parse.error = texts::kCliNotWithJournalCommand.arg(QStringLiteral("--output"));
        return parse;
    }

    for (const char16_t* idOption : {u"--export-run", u"--resume", u"--retry-failed", u"--forget-known"}) {
        const QString name = QString::fromUtf16(idOption);
        if (!has(idOption) || !parsed.given.value(name).constFirst())
            continue;
        // Several runs to merge: 3,5,7.
        if (idOption == std::u16string_view(u"--export-run") && parsed.value(name).contains(u',')) {
            for (const QString& part : parsed.value(name).split(u',')) {
                const std::optional<qint64> id = ParseRunId(part);
                if (!id) {
                    parse.error = texts::kCliBadRunList.arg(parsed.value(name));
                    return parse;
                }
                if (!options.mergedRuns.contains(*id))
                    options.mergedRuns.append(*id);
            }
            // One run named twice is that run, written as it is named alone.
            if (options.mergedRuns.size() == 1)
                options.runId = options.mergedRuns.takeFirst();
            continue;
        }
        options.runId = ParseRunId(parsed.value(name));
        if (!options.runId) {
            parse.error = texts::kCliBadRunId.arg(name, parsed.value(name));
            return parse;
        }
    }
    // --job is refused when collecting, with --list-runs, and alongside a run number or list. So
    // --export-run with no number plus "--job 4" sets jobId to 4 and passes the check below.
    if (has(u"--job")) {
        const bool named = options.runId || !options.mergedRuns.isEmpty();
        if (collecting || options.command == CliCommand::ListRuns || named) {
            parse.error = texts::kCliJobOnlyWith;
            return parse;
        }
        options.jobId = ParseRunId(valueOf(u"--job"));
        if (!options.jobId) {
            parse.error = texts::kCliBadJobId.arg(valueOf(u"--job"));
            return parse;
        }
    }
    // --export-run needs something to export: a run, a job or a list of runs.
    if (options.command == CliCommand::ExportRun && !options.runId && !options.jobId && options.mergedRuns.isEmpty()) {
        parse.error = texts::kCliMissingValue.arg(QStringLiteral("--export-run"));
        return parse;
    }
    options.withSource = has(u"--with-source");
    // --with-source is accepted only when collecting or when merging several runs.
    if (options.withSource && !collecting && options.mergedRuns.isEmpty()) {
        parse.error = texts::kCliWithSourceOnlyWith;
        return parse;
    }

    const QStringList keywords = parsed.values(QStringLiteral("--keyword"));
    QStringList regions = parsed.values(QStringLiteral("--region"));
    if (has(u"--searches") && (has(u"--keyword") || has(u"--region"))) {
        parse.error = texts::kCliSearchesWithKeyword;
        return parse;
    }
    // An empty --keyword value is refused here. A search file is checked by ReadSearchFile
    // instead.
    if (collecting && !has(u"--searches") && std::any_of(keywords.begin(), keywords.end(), [](const QString& k) {
            return k.isEmpty();
        })) {
        parse.error = texts::kEmptyKeyword;
        return parse;
    }
    if (has(u"--searches")) {
        const SearchList list = ReadSearchFile(valueOf(u"--searches"));
        if (!list.errors.isEmpty()) {
            parse.error = list.errors.join(u'\n');
            return parse;
        }
        options.searches = list.searches;
    } else if (collecting && !keywords.isEmpty()) {
        // With keywords but no --region, every keyword is searched in the default region.
        if (regions.isEmpty())
            regions.append(options.region);
        options.searches = CrossSearches(keywords, regions);
    }
    // The work becomes a job for a search file, more than one keyword or region, or --with-source.
    // One keyword with one region and no --with-source stays a single run.
    options.job = has(u"--searches") || keywords.size() > 1 || regions.size() > 1 || options.withSource;
    // The first search fills the single keyword and region fields.
    if (!options.searches.isEmpty()) {
        options.keyword = options.searches.constFirst().keyword;
        options.region = options.searches.constFirst().region;
    }
    options.introductionsWanted = has(u"--introductions");
    options.output = valueOf(u"--output");
    options.journal = valueOf(u"--journal");
    options.noJournal = has(u"--no-journal");
    options.rules = valueOf(u"--rules");
    options.checkFolder = valueOf(u"--check-rules");

    // Collecting with no keyword at all, whether from no --keyword or a search file that gave no
    // searches, is refused.
    if (collecting && options.keyword.isEmpty()) {
        parse.error = texts::kEmptyKeyword;
        return parse;
    }
    // A path option given with an empty value is refused as if its value were missing.
    for (const char16_t* pathOption : {u"--journal", u"--rules", u"--check-rules"}) {
        if (has(pathOption) && valueOf(pathOption).isEmpty()) {
            parse.error = texts::kCliMissingValue.arg(QString::fromUtf16(pathOption));
            return parse;
        }
    }
    // --output must name a file whose ending maps to an export format.
    if (has(u"--output") && !ExportFormatForPath(options.output)) {
        parse.error = texts::kCliBadEnding.arg(options.output);
        return parse;
    }
    parse.options = options;
    return parse;
}

} // namespace corvane
