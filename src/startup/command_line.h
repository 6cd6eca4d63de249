#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The one small argument parser of corvane-collect and tools/portal. Options are "--name",
// "--name value" or "--name=value" (a value may itself begin with "-"); "-h" and "--help" ask
// for help. Qt's own parser cannot take an optional value only after "=" (--resume[=ID]) and
// writes its own messages, so it does not fit.
enum class OptionValue {
    None,     // a flag
    Required, // "--name value" or "--name=value"
    Inline,   // only "--name=value"; "--name" alone is the flag
    Optional, // as Required, or the flag alone when the next argument is another option
};

struct OptionRule
{
    QString name; // with the leading "--"
    OptionValue value = OptionValue::None;
    bool repeatable = false;
};

// The messages of one program; %1 is the option or argument as given.
struct OptionMessages
{
    QString unknownOption;
    QString missingValue;
    QString unexpectedValue;
    QString repeatedOption;
    QString unexpectedArgument;
};

struct ParsedOptions
{
    bool help = false;
    QString error; // set when the arguments are unusable
    // Each given option with its values in order; a flag, or an inline option given without
    // a value, has no value.
    QHash<QString, QList<std::optional<QString>>> given;

    bool has(const QString& name) const { return given.contains(name); }
    // The (last) value of an option; empty when absent or given without one.
    QString value(const QString& name) const;
    QStringList values(const QString& name) const;
};

ParsedOptions ParseOptions(const QStringList& arguments, const QList<OptionRule>& options,
                           const OptionMessages& messages);

} // namespace corvane
