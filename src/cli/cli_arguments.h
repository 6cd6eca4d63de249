#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

struct CliOptions
{
    QString keyword;
    QString region;
    bool introductionsWanted = false;
    QString output; // empty: CSV to standard output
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
