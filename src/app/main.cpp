#include "app/form1.h"
#include "startup/qt_translations.h"
#include "app/window_settings.h"
#include "app/window_texts.h"
#include "startup/allocator_tuning.h"
#include "startup/app_identity.h"
#include "portal/gbk.h"
#include "portal/portal_pages.h"
#include "session/journaled_runs.h"
#include "workflow/texts.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    corvane::TuneAllocatorForPages();
    QApplication app(argc, argv);
    corvane::SetApplicationIdentity();
    corvane::InstallQtChineseTranslations();

    // Every URL and page goes through GBK; without it nothing the program does can work.
    QString error;
    if (!corvane::GbkAvailable(&error)) {
        QMessageBox::critical(nullptr, corvane::window::kCaption, error);
        return 1;
    }

    // One connection until the window's setting says otherwise.
    corvane::PortalPages pages;
    corvane::Form1 form(pages, corvane::JournaledRuns::DefaultPath(), corvane::WindowSettings::DefaultPath());
    form.show();
    return app.exec();
}
