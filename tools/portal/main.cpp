// The local portal as a program: prints its port on the first line, serves until SIGTERM/SIGINT.
#include "portal.h"

#include "portal/gbk.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <pthread.h>

using corvane::portal::Portal;
using corvane::portal::PortalOptions;

namespace {

bool readShare(const QCommandLineParser& parser, const QString& name, double* out)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    *out = parser.value(name).toDouble(&ok);
    return ok && *out >= 0.0 && *out <= 1.0;
}

bool readCount(const QCommandLineParser& parser, const QString& name, int* out, int max = 65535)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    *out = parser.value(name).toInt(&ok);
    return ok && *out >= 0 && *out <= max;
}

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

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("portal"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A local stand-in for the company directory portal, on 127.0.0.1. Use it as http_proxy or as a plain server.\n"
        "A keyword of letters followed by digits (acme45) lists exactly that many companies; any other keyword\n"
        "lists 1 to 240, derived from the keyword. The first line of output is the port."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("Port to listen on (0: a free one)."), QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("fail-share"), QStringLiteral("Share of URLs whose first request answers 500 or 503."), QStringLiteral("P")},
        {QStringLiteral("drop-share"), QStringLiteral("Share of URLs whose first response breaks off mid-body."), QStringLiteral("P")},
        {QStringLiteral("fail-always"), QStringLiteral("URLs containing TEXT answer 503 every time (repeatable)."), QStringLiteral("TEXT")},
        {QStringLiteral("stall-ms"), QStringLiteral("Wait N ms before answering stalled URLs."), QStringLiteral("N")},
        {QStringLiteral("stall-match"), QStringLiteral("Stall URLs containing TEXT (repeatable; default: all)."), QStringLiteral("TEXT")},
        {QStringLiteral("stall-times"), QStringLiteral("Stall only the first N requests of a URL (0: all)."), QStringLiteral("N")},
        {QStringLiteral("empty-match"), QStringLiteral("URLs containing TEXT answer with an empty body (repeatable)."), QStringLiteral("TEXT")},
        {QStringLiteral("delay-ms"), QStringLiteral("Wait N ms before every answer."), QStringLiteral("N")},
        {QStringLiteral("piece-bytes"), QStringLiteral("Send bodies in pieces of N bytes."), QStringLiteral("N")},
        {QStringLiteral("piece-delay-ms"), QStringLiteral("Pause N ms between pieces."), QStringLiteral("N")},
        {QStringLiteral("fail-match"), QStringLiteral("URLs containing TEXT answer 503 with Retry-After: 0 (repeatable)..."), QStringLiteral("TEXT")},
        {QStringLiteral("fail-times"), QStringLiteral("...to their first N requests (default 1)."), QStringLiteral("N")},
        {QStringLiteral("endless-match"), QStringLiteral("URLs containing TEXT send their page, then filler for ever (repeatable)."), QStringLiteral("TEXT")},
        {QStringLiteral("bad-status-match"), QStringLiteral("URLs containing TEXT answer with a status line that is not HTTP (repeatable)."), QStringLiteral("TEXT")},
        {QStringLiteral("overlong-match"), QStringLiteral("URLs containing TEXT send bytes past their Content-Length, keeping the connection (repeatable)."), QStringLiteral("TEXT")},
        {QStringLiteral("drip-match"), QStringLiteral("URLs containing TEXT send their body one byte at a time (repeatable)..."), QStringLiteral("TEXT")},
        {QStringLiteral("drip-ms"), QStringLiteral("...one byte every N ms (default 1000)."), QStringLiteral("N")},
        {QStringLiteral("status-match"), QStringLiteral("URLs containing TEXT answer with status CODE and their page (repeatable)."), QStringLiteral("CODE:TEXT")},
        {QStringLiteral("verbose"), QStringLiteral("Print every request to stderr.")},
    });
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    PortalOptions options;
    int port = 0;
    if (!readCount(parser, QStringLiteral("port"), &port))
        return fail(QStringLiteral("--port wants a number from 0 to 65535"));
    if (!readShare(parser, QStringLiteral("fail-share"), &options.failShare)
        || !readShare(parser, QStringLiteral("drop-share"), &options.dropShare))
        return fail(QStringLiteral("shares are numbers from 0 to 1"));
    const int maxMs = 3600000;
    if (!readCount(parser, QStringLiteral("stall-ms"), &options.stallMs, maxMs)
        || !readCount(parser, QStringLiteral("stall-times"), &options.stallTimes, 1000000)
        || !readCount(parser, QStringLiteral("delay-ms"), &options.delayMs, maxMs)
        || !readCount(parser, QStringLiteral("piece-bytes"), &options.pieceBytes, 1 << 24)
        || !readCount(parser, QStringLiteral("piece-delay-ms"), &options.pieceDelayMs, maxMs)
        || !readCount(parser, QStringLiteral("fail-times"), &options.failTimes, 1000000)
        || !readCount(parser, QStringLiteral("drip-ms"), &options.dripMs, maxMs))
        return fail(QStringLiteral("times and sizes are whole numbers of 0 or more"));
    options.failAlways = parser.values(QStringLiteral("fail-always"));
    options.stallMatch = parser.values(QStringLiteral("stall-match"));
    options.emptyMatch = parser.values(QStringLiteral("empty-match"));
    options.failMatch = parser.values(QStringLiteral("fail-match"));
    options.endlessMatch = parser.values(QStringLiteral("endless-match"));
    options.badStatusMatch = parser.values(QStringLiteral("bad-status-match"));
    options.overlongMatch = parser.values(QStringLiteral("overlong-match"));
    options.dripMatch = parser.values(QStringLiteral("drip-match"));
    for (const QString& value : parser.values(QStringLiteral("status-match"))) {
        bool ok = false;
        const int status = value.section(u':', 0, 0).toInt(&ok);
        if (!ok || status < 100 || status > 999 || !value.contains(u':'))
            return fail(QStringLiteral("--status-match wants CODE:TEXT, a status from 100 to 999"));
        options.statusMatch.append({status, value.section(u':', 1)});
    }

    QString gbkError;
    if (!corvane::GbkAvailable(&gbkError))
        return fail(gbkError);

    Portal portal(options, static_cast<quint16>(port));
    if (!portal.isListening())
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));
    if (parser.isSet(QStringLiteral("verbose"))) {
        portal.setObserver([](const corvane::portal::PortalLogEntry& e) {
            std::fprintf(stderr, "%s\n", qPrintable(corvane::portal::FormatLogEntry(e)));
        });
    }
    std::printf("%u\n", static_cast<unsigned>(portal.port()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    portal.stop();
    return 0;
}
