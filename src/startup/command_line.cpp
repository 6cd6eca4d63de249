/*
 * Parses command-line arguments against the caller's option rules, stopping at the first problem
 * with one of the caller's messages. Each argument must be --help or -h, which ends parsing at
 * once, or a known "--name", optionally with "=value". Each name gathers its occurrences in order,
 * with nullopt for one given without a value. value() and values() then read that map.
 */
#include "startup/command_line.h"

namespace corvane {

QString ParsedOptions::value(const QString& name) const
{
    const auto found = given.find(name);
    // Only the last occurrence counts: if it has no value the result is empty, even when an
    // earlier one had a value.
    if (found == given.end() || found->isEmpty())
        return QString();
    return found->last().value_or(QString());
}

QStringList ParsedOptions::values(const QString& name) const
{
    QStringList out;
    // Occurrences given without a value are left out.
    for (const std::optional<QString>& value : given.value(name)) {
        if (value)
            out.append(*value);
    }
    return out;
}

ParsedOptions ParseOptions(const QStringList& arguments, const QList<OptionRule>& options,
                           const OptionMessages& messages)
{
    ParsedOptions parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Help returns at once, so arguments after it are never checked.
        if (argument == u"--help" || argument == u"-h") {
            parsed.help = true;
            return parsed;
        }
        if (!argument.startsWith(u"--")) {
            parsed.error = messages.unexpectedArgument.arg(argument);
            return parsed;
        }
        // The split is at the first "=", so "--rules=a=b" gives "a=b", and "--name=" gives an
        // empty value rather than none.
        const qsizetype equals = argument.indexOf(u'=');
        const QString name = equals < 0 ? argument : argument.left(equals);
        std::optional<QString> value;
        if (equals >= 0)
            value = argument.mid(equals + 1);

        const auto known = std::find_if(options.begin(), options.end(),
                                        [&](const OptionRule& option) { return option.name == name; });
        if (known == options.end()) {
            parsed.error = messages.unknownOption.arg(argument);
            return parsed;
        }
        // Any earlier occurrence, with or without a value, makes a second one of a non-repeatable
        // option an error.
        if (!known->repeatable && parsed.given.contains(name)) {
            parsed.error = messages.repeatedOption.arg(name);
            return parsed;
        }
        if (known->value == OptionValue::None && value) {
            parsed.error = messages.unexpectedValue.arg(name);
            return parsed;
        }
        // Only Optional looks at the next argument, and takes it unless it begins with "--". An
        // Inline option without "=" falls through with no value, as a flag.
        if (known->value == OptionValue::Optional && !value && i + 1 < arguments.size()
            && !arguments[i + 1].startsWith(u"--"))
            value = arguments[++i];
        if (known->value == OptionValue::Required && !value) {
            if (i + 1 >= arguments.size()) {
                parsed.error = messages.missingValue.arg(name);
                return parsed;
            }
            // Required takes the next argument whatever it begins with, even "--".
            value = arguments[++i];
        }
        parsed.given[name].append(value);
    }
    return parsed;
}

} // namespace corvane
