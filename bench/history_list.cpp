// How long the history dialog ("采集记录…") takes to list a journal, and how long the window
// stops handling events meanwhile: history_list JOURNAL_PATH. Prints both in milliseconds.
// make_journal PATH [RUNS] [ROWS] makes such a journal first (100 runs of 30,000 rows).

#include "app/form1.h"
#include "portal/page_reader.h"
#include "portal/transfer.h"
#include "session/journaled_runs.h"
#include "startup/app_identity.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

using namespace corvane;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetApplicationIdentity();
    if (argc < 2) {
        std::fprintf(stderr, "usage: history_list JOURNAL_PATH\n");
        return 2;
    }
    const QString journal = QString::fromLocal8Bit(argv[1]);
    // The process's first open checks the whole file; the window's start does that before anyone
    // can click, so it is done here first and timed on its own.
    {
        struct Quiet : JournalEvents
        {
            void journalUnusable(const QString&) override {}
            void journalMovedAside(const QString&) override {}
        } quiet;
        QElapsedTimer first;
        first.start();
        JournaledRuns runs(journal, quiet);
        if (!runs.open()) {
            std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(journal), qPrintable(runs.error()));
            return 1;
        }
        std::printf("first open, with the file's check: %lld ms\n", first.elapsed());
    }
    Transfer transfer;
    PageReader pages(transfer);
    Form1 form(pages, journal);
    form.show();
    QElapsedTimer clock;
    qint64 longestPause = 0;
    qint64 lastTick = 0;
    QTimer ticks;
    // The window's pauses: how late a 1 ms timer comes.
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestPause = std::max(longestPause, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    QTimer poll;
    QTreeWidget* list = nullptr;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!list) {
            if (auto* dialog = form.findChild<QDialog*>(QStringLiteral("historyDialog")))
                list = dialog->findChild<QTreeWidget*>(QStringLiteral("historyList"));
        }
        if ((list && list->topLevelItemCount() > 0) || clock.elapsed() > 60000) {
            std::printf("listed %d entries after %lld ms; longest pause of the window %lld ms\n",
                        list ? list->topLevelItemCount() : 0, clock.elapsed(), longestPause);
            app.quit();
        }
    });
    // Once the window stands (and its own look at the journal is done), the click.
    QTimer::singleShot(1500, &app, [&] {
        clock.start();
        ticks.start(1);
        poll.start(1);
        form.findChild<QPushButton*>(QStringLiteral("historyButton"))->click();
    });
    return app.exec();
}
