// The local portal as a program: prints its port on the first line, serves until SIGTERM/SIGINT.
#include "portal.h"

#include "portal/gbk.h"
#include "startup/command_line.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <pthread.h>

using corvane::OptionRule;
using corvane::OptionValue;
using corvane::ParsedOptions;
using corvane::portal::Portal;
using corvane::portal::PortalOptions;

namespace {

// Printed to stdout for --help, and to stderr ahead of any parse error message.
const char kUsage[] =
    "Usage: portal [options]\n"
    "A local stand-in for the company directory portal, on 127.0.0.1. Use it as http_proxy or as a plain server.\n"
    "A keyword of letters followed by digits (acme45) lists exactly that many companies; any other keyword\n"
    "lists 1 to 240, derived from the keyword. The first line of output is the port.\n"
    "Options take their value as the next argument or after '='; those marked + may be repeated.\n"
    "\n"
    "  --port N                Port to listen on (0, the default: a free one).\n"
    "  --fail-share P          Share of URLs whose first request answers 500 or 503.\n"
    "  --drop-share P          Share of URLs whose first response breaks off mid-body.\n"
    "  --fail-always TEXT +    URLs containing TEXT answer 503 every time.\n"
    "  --fail-match TEXT +     URLs containing TEXT answer 503 with Retry-After: 0...\n"
    "  --fail-times N          ...to their first N requests (default 1).\n"
    "  --stall-ms N            Wait N ms before answering stalled URLs.\n"
    "  --stall-match TEXT +    Stall URLs containing TEXT (default: all).\n"
    "  --stall-times N         Stall only the first N requests of a URL (0: all).\n"
    "  --empty-match TEXT +    URLs containing TEXT answer with an empty body.\n"
    "  --endless-match TEXT +  URLs containing TEXT send their page, then filler for ever.\n"
    "  --bad-status-match TEXT +  URLs containing TEXT answer with a status line that is not HTTP.\n"
    "  --overlong-match TEXT + URLs containing TEXT send bytes past their Content-Length, keeping the connection.\n"
    "  --drip-match TEXT +     URLs containing TEXT send their body one byte at a time...\n"
    "  --drip-ms N             ...one byte every N ms (default 1000).\n"
    "  --status-match CODE:TEXT +  URLs containing TEXT answer with status CODE and their page.\n"
    "  --delay-ms N            Wait N ms before every answer.\n"
    "  --piece-bytes N         Send bodies in pieces of N bytes.\n"
    "  --piece-delay-ms N      Pause N ms between pieces.\n"
    "  --real-size-pages       Pad result pages to 130 KiB and company pages to 3-8 KiB with markup\n"
    "                          the program ignores, the sizes the real portal sends.\n"
    "  --result-page-bytes N   As --real-size-pages, with result pages of N bytes instead.\n"
    "  --max-in-flight K       Answer 429 with Retry-After: 1 to every request beyond K in flight.\n"
    "  --fail-retry-after S    Send Retry-After: S (seconds) with every failure answer: those of\n"
    "                          --fail-match, --fail-always, --fail-share and --max-in-flight.\n"
    "  --ok-retry-after S      Send Retry-After: S (seconds) with every 200 answer.\n"
    "  --shared-listings       Keywords starting with the same character list the same company at\n"
    "                          every even place, in any region (overlapping searches).\n"
    "  --changed-layout        Serve contact pages with other labels (联系电话： and so on), so that\n"
    "                          the built-in contact patterns find nothing; the data stays the same.\n"
    "  --short-addresses       Every fifth company's address is only 银川, followed closely by the\n"
    "                          postcode's item.\n"
    "  --verbose               Print every request to stderr.\n"
    "  -h, --help              Show this text.\n";

// Three groups: options that take one value, those marked + in kUsage (given true as the third
// field, as they may repeat), and bare flags. Each name here must match a name read in main, or
// the value cannot be given.
QList<OptionRule> PortalOptionRules()
{
    QList<OptionRule> rules;
    for (const char* name : {"--port", "--fail-share", "--drop-share", "--fail-times", "--stall-ms", "--stall-times",
                             "--drip-ms", "--delay-ms", "--piece-bytes", "--piece-delay-ms", "--max-in-flight",
                             "--fail-retry-after", "--ok-retry-after", "--result-page-bytes"})
        rules.append({QString::fromLatin1(name), OptionValue::Required});
    for (const char* name : {"--fail-always", "--fail-match", "--stall-match", "--empty-match", "--endless-match",
                             "--bad-status-match", "--overlong-match", "--drip-match", "--status-match"})
        rules.append({QString::fromLatin1(name), OptionValue::Required, true});
    rules.append({QStringLiteral("--real-size-pages"), OptionValue::None});
    rules.append({QStringLiteral("--shared-listings"), OptionValue::None});
    rules.append({QStringLiteral("--changed-layout"), OptionValue::None});
    rules.append({QStringLiteral("--short-addresses"), OptionValue::None});
    rules.append({QStringLiteral("--verbose"), OptionValue::None});
    return rules;
}

// An absent option returns true and leaves *out alone, so the PortalOptions default survives. A
// given value must parse as a double within [0, 1]: "0.25" passes, while "1.5" and "abc" both
// return false.
bool readShare(const ParsedOptions& parsed, const QString& name, double* out)
{
    if (!parsed.has(name))
        return true;
    bool ok = false;
    *out = parsed.value(name).toDouble(&ok);
    return ok && *out >= 0.0 && *out <= 1.0;
}

// Works like readShare for integers from 0 to max; the default max 65535 is the port range.
// Because negatives are refused, options whose default is -1 (failRetryAfter, okRetryAfter) keep
// -1 only when they are not given.
bool readCount(const ParsedOptions& parsed, const QString& name, int* out, int max = 65535)
{
    if (!parsed.has(name))
        return true;
    bool ok = false;
    *out = parsed.value(name).toInt(&ok);
    return ok && *out >= 0 && *out <= max;
}

// Prints the message with a "portal:" prefix and returns exit status 2, which callers return
// straight from main.
int fail(const QString& message)
{
    std::fprintf(stderr, "portal: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    // Block the stop signals before any thread starts, so that only sigwait() below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The arguments come from app.arguments(); mid(1) below drops the program name before parsing.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("portal"));

    const ParsedOptions parsed = corvane::ParseOptions(
        app.arguments().mid(1), PortalOptionRules(),
        {QStringLiteral("unknown option %1"), QStringLiteral("%1 wants a value"),
         QStringLiteral("%1 takes no value"), QStringLiteral("%1 may be given once"),
         QStringLiteral("unexpected argument %1")});
    // Help is checked before errors, so whenever parsed.help is set the usage goes to stdout and
    // the exit status is 0.
    if (parsed.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parsed.error.isEmpty()) {
        std::fputs(kUsage, stderr);
        return fail(parsed.error);
    }

    PortalOptions options;
    // Stays 0 when --port is absent, which lets the server pick a free port; that port is printed
    // later.
    int port = 0;
    if (!readCount(parsed, QStringLiteral("--port"), &port))
        return fail(QStringLiteral("--port wants a number from 0 to 65535"));
    if (!readShare(parsed, QStringLiteral("--fail-share"), &options.failShare)
        || !readShare(parsed, QStringLiteral("--drop-share"), &options.dropShare))
        return fail(QStringLiteral("shares are numbers from 0 to 1"));
    // One hour in milliseconds (60 × 60 × 1000), the cap for every wait option.
    const int maxMs = 3600000;
    // Each value is range-checked against its own cap, but all failures share one message. A value
    // above its cap, such as --delay-ms 4000000, is refused with it as well.
    if (!readCount(parsed, QStringLiteral("--stall-ms"), &options.stallMs, maxMs)
        || !readCount(parsed, QStringLiteral("--stall-times"), &options.stallTimes, 1000000)
        || !readCount(parsed, QStringLiteral("--delay-ms"), &options.delayMs, maxMs)
        || !readCount(parsed, QStringLiteral("--piece-bytes"), &options.pieceBytes, 1 << 24)
        || !readCount(parsed, QStringLiteral("--piece-delay-ms"), &options.pieceDelayMs, maxMs)
        || !readCount(parsed, QStringLiteral("--fail-times"), &options.failTimes, 1000000)
        || !readCount(parsed, QStringLiteral("--drip-ms"), &options.dripMs, maxMs)
        || !readCount(parsed, QStringLiteral("--max-in-flight"), &options.maxInFlight, 1000000)
        || !readCount(parsed, QStringLiteral("--fail-retry-after"), &options.failRetryAfter, 999999)
        || !readCount(parsed, QStringLiteral("--ok-retry-after"), &options.okRetryAfter, 999999)
        || !readCount(parsed, QStringLiteral("--result-page-bytes"), &options.resultPageBytes, 1 << 26))
        return fail(QStringLiteral("times and sizes are whole numbers of 0 or more"));
    // The repeatable lists are copied in the order given and are empty when absent; an empty
    // stallMatch makes stalls apply to every URL.
    options.failAlways = parsed.values(QStringLiteral("--fail-always"));
    options.stallMatch = parsed.values(QStringLiteral("--stall-match"));
    options.emptyMatch = parsed.values(QStringLiteral("--empty-match"));
    options.failMatch = parsed.values(QStringLiteral("--fail-match"));
    options.endlessMatch = parsed.values(QStringLiteral("--endless-match"));
    options.badStatusMatch = parsed.values(QStringLiteral("--bad-status-match"));
    options.overlongMatch = parsed.values(QStringLiteral("--overlong-match"));
    options.dripMatch = parsed.values(QStringLiteral("--drip-match"));
    // Splits each value at its first colon. "404:detail" gives status 404 and text "detail", while
    // "503:a:b" keeps "a:b" as the text. "404" alone is refused because it has no colon, and "x:y"
    // is refused because "x" is not a number.
    for (const QString& value : parsed.values(QStringLiteral("--status-match"))) {
        bool ok = false;
        const int status = value.section(u':', 0, 0).toInt(&ok);
        if (!ok || status < 100 || status > 999 || !value.contains(u':'))
            return fail(QStringLiteral("--status-match wants CODE:TEXT, a status from 100 to 999"));
        options.statusMatch.append({status, value.section(u':', 1)});
    }

    // --result-page-bytes implies padding, since a page size means nothing without it.
    options.realSizePages = parsed.has(QStringLiteral("--real-size-pages")) || parsed.has(QStringLiteral("--result-page-bytes"));
    options.sharedListings = parsed.has(QStringLiteral("--shared-listings"));
    options.changedLayout = parsed.has(QStringLiteral("--changed-layout"));
    options.shortAddresses = parsed.has(QStringLiteral("--short-addresses"));

    // Checked before listening, because every page is sent GBK-encoded. A failure exits before any
    // port line is printed, so readers of the first line see no port.
    QString gbkError;
    if (!corvane::GbkAvailable(&gbkError))
        return fail(gbkError);

    // The cast cannot truncate, since readCount capped port at 65535.
    Portal portal(options, static_cast<quint16>(port));
    if (!portal.isListening())
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));
    // The observer prints each FormatLogEntry line to stderr; Portal calls it on the serving
    // thread.
    if (parsed.has(QStringLiteral("--verbose"))) {
        portal.setObserver([](const corvane::portal::PortalLogEntry& e) {
            std::fprintf(stderr, "%s\n", qPrintable(corvane::portal::FormatLogEntry(e)));
        });
    }
    // The flush pushes the port line out at once even when stdout is a pipe, where C stdio buffers
    // fully; readers wait for this first line.
    std::printf("%u\n", static_cast<unsigned>(portal.port()));
    std::fflush(stdout);

    // The main thread never runs Qt's event loop: it sleeps in sigwait until SIGTERM or SIGINT
    // arrives. The signal number is not used. After that it stops the server and reports the
    // connection count.
    int received = 0;
    sigwait(&stopSignals, &received);
    portal.stop();
    std::fprintf(stderr, "portal: %d connections accepted\n", portal.connectionCount());
    return 0;
}
