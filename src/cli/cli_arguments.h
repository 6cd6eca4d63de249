#pragma once

#include "journal/journal_types.h"

#include <QList>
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
    ForgetKnown, // --forget-known[=ID] [--job N]
};

struct CliOptions
{
    CliCommand command = CliCommand::Collect;
    QString keyword; // the first search's
    QString region;
    // Several searches collected as one job (repeated --keyword or --region, --searches, or
    // --with-source); a single search runs as a run of its own.
    bool job = false;
    QList<JobSearch> searches;
    bool withSource = false;         // two columns name the search that found each company
    std::optional<qint64> jobId;     // --job: the job --export-run, --resume or --retry-failed mean
    QList<qint64> mergedRuns;        // --export-run 3,5,7: the runs merged, each company once
    bool introductionsWanted = false;
    bool onlyNew = false; // --only-new: companies collected before are passed over
    QString output;  // empty: CSV to standard output
    QString journal; // empty: the shared journal in the application data folder
    bool noJournal = false;
    std::optional<qint64> runId; // required for ExportRun; optional for Resume, RetryFailed, ForgetKnown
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
// does (untrimmed); the output's folder is checked later, by creating the file. A --searches
// file is read here, so that its faults show before any request.
CliParse ParseCliArguments(const QStringList& arguments);

} // namespace corvane
