// How long the window takes until it first handles events after show(), with a given journal:
// window_start JOURNAL_PATH (empty for none). Prints the milliseconds, and when the resume
// question came.

#include "app/form1.h"
#include "portal/page_reader.h"
#include "portal/transfer.h"
#include "startup/app_identity.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

using namespace corvane;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetApplicationIdentity();
    const QString journal = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QElapsedTimer clock;
    clock.start();
    Transfer transfer;
    PageReader pages(transfer);
    Form1 form(pages, journal);
    form.show();
    // Twice through the queue: past whatever the show itself queued.
    QTimer::singleShot(0, &app, [&] {
        QTimer::singleShot(0, &app, [&] { std::printf("shown after %lld ms\n", clock.elapsed()); });
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) || clock.elapsed() > 60000) {
            std::printf("question after %lld ms\n", clock.elapsed());
            app.quit();
        }
    });
    poll.start(5);
    QTimer::singleShot(journal.isEmpty() ? 300 : 60000, &app, &QApplication::quit);
    return app.exec();
}
