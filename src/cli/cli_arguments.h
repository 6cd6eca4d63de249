#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

enum class CliCommand {
    Collect,     // probe and run
    ListRuns,    // --list-runs
    ExportRun,   // --export-run ID
    Resume,      // --resume[=ID]
    RetryFailed, // --retry-failed[=ID]
    PrintRules,  // --print-rules
    CheckRules,  // --check-rules DIR
};

struct CliOptions
{
    CliCommand command = CliCommand::Collect;
    QString keyword;
    QString region;
    bool introductionsWanted = false;
    QString output;  // empty: CSV to standard output
    QString journal; // empty: the shared journal in the application data folder
    bool noJournal = false;
    std::optional<qint64> runId; // required for ExportRun; optional for Resume and RetryFailed
    int connections = 1;         // --parallel: requests in flight at most
    bool verbose = false;        // tell each change of the number in flight, and libcurl's errors
    bool tsv = false;            // --list-runs for scripts: English names, fixed columns
    QString rules;               // --rules: the page rules file; empty: the user's or the built-in
    QString checkFolder;         // --check-rules: saved pages to read
};

struct CliParse
{
    bool help = false;
    std::optional<CliOptions> options; // set when the arguments are usable
    QString error;                     // why they are not
};

// The arguments after the program name. The keyword is checked for emptiness as the window
// does (untrimmed); the output's folder is checked later, by creating the file.
CliParse ParseCliArguments(const QStringList& arguments);

} // namespace corvane
