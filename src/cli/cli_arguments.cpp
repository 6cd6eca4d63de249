#include "cli/cli_arguments.h"

#include "cli/cli_texts.h"
#include "export/export_writer.h"
#include "portal/search_urls.h"
#include "workflow/texts.h"

#include <QSet>

namespace corvane {

CliParse ParseCliArguments(const QStringList& arguments)
{
    CliParse parse;
    CliOptions options;
    options.region = QString::fromUtf16(kAllRegions);
    QSet<QString> seen;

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
        std::optional<QString> inlineValue;
        if (equals >= 0)
            inlineValue = argument.mid(equals + 1);

        QString* target = nullptr;
        if (name == u"--keyword")
            target = &options.keyword;
        else if (name == u"--region")
            target = &options.region;
        else if (name == u"--output")
            target = &options.output;
        else if (name != u"--introductions") {
            parse.error = texts::kCliUnknownOption.arg(argument);
            return parse;
        }
        if (seen.contains(name)) {
            parse.error = texts::kCliRepeatedOption.arg(name);
            return parse;
        }
        seen.insert(name);

        if (!target) {
            if (inlineValue) {
                parse.error = texts::kCliUnexpectedValue.arg(name);
                return parse;
            }
            options.introductionsWanted = true;
        } else if (inlineValue) {
            *target = *inlineValue;
        } else if (i + 1 < arguments.size()) {
            *target = arguments[++i];
        } else {
            parse.error = texts::kCliMissingValue.arg(name);
            return parse;
        }
    }

    if (options.keyword.isEmpty()) {
        parse.error = texts::kEmptyKeyword;
        return parse;
    }
    if (seen.contains(QStringLiteral("--output")) && !ExportFormatForPath(options.output)) {
        parse.error = texts::kCliBadEnding.arg(options.output);
        return parse;
    }
    parse.options = options;
    return parse;
}

} // namespace corvane
