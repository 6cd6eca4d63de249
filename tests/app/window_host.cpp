// A window process for tests that must kill one: the real Form1 with the real page reader and
// the shared journal, which probes the keyword given and starts the run as a user would.
// Usage: window_host KEYWORD [--introductions]
//        window_host --batch KEYWORD,KEYWORD... REGION,REGION... [--probe-only]: a job made in
//        the batch dialog, or only its searches probed there

#include "app/batch_dialog.h"
#include "app/form1.h"
#include "app/job_flow.h"
#include "journal/journal.h"
#include "portal/portal_pages.h"
#include "startup/app_identity.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using namespace corvane;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetApplicationIdentity();
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return 2;

    PortalPages pages;
    Form1 form(pages, Journal::DefaultPath());
    form.show();
    if (arguments.at(1) == QStringLiteral("--batch") && arguments.size() >= 4) {
        form.jobs()->openDialog();
        BatchDialog* dialog = form.jobs()->dialog();
        dialog->findChild<QPlainTextEdit*>(QStringLiteral("batchKeywords"))
            ->setPlainText(arguments.at(2).split(u',').join(u'\n'));
        const QStringList regions = arguments.at(3).split(u',');
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("batchRegions"));
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(regions.contains(list->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
        // The grid kept scrolled to its end, where a job's two source columns are.
        auto* scroll = new QTimer(&form);
        QObject::connect(scroll, &QTimer::timeout, [&form] {
            if (auto* grid = form.findChild<QAbstractScrollArea*>(QStringLiteral("MSFlexGrid1")))
                grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
        });
        scroll->start(300);
        const bool probeOnly = arguments.contains(QStringLiteral("--probe-only"));
        dialog->findChild<QPushButton*>(QString::fromLatin1(probeOnly ? "batchProbe" : "batchStart"))->click();
        return app.exec();
    }
    form.findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(arguments.at(1));
    form.findChild<QCheckBox*>(QStringLiteral("Check1"))->setChecked(arguments.contains(QStringLiteral("--introductions")));
    auto* command2 = form.findChild<QPushButton*>(QStringLiteral("Command2"));
    form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (command2->isVisible() && command2->isEnabled()) {
            poll.stop();
            command2->click();
        }
    });
    poll.start(20);
    return app.exec();
}
