// What the window remembers between starts: the last probe's search, its place and size, and
// the last export's folder. Every window here keeps its settings in a temporary folder.

#include "app/export_controller.h"
#include "app/results_model.h"
#include "app/window_settings.h"
#include "app/window_texts.h"
#include "journal/journal.h"
#include "portal/page_rules.h"
#include "fifo.h"
#include "window_test_kit.h"

#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

// Polls until the window owns a visible QFileDialog named "CommonDialog1". The wait's own result
// is dropped; callers test the returned pointer instead, which stays null when no such dialog was
// ever created.
QFileDialog* WaitForSaveDialog(const QWidget& form)
{
    QFileDialog* dialog = nullptr;
    (void)QTest::qWaitFor([&] {
        dialog = form.findChild<QFileDialog*>(u"CommonDialog1"_s);
        return dialog && dialog->isVisible();
    });
    return dialog;
}

// The resume question is looked for among all top-level widgets rather than the window's children,
// and only a visible box named "resumeQuestion" counts. If several match, the last one in the list
// is returned.
QMessageBox* ResumeQuestion()
{
    QMessageBox* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()
                                                                && box->objectName() == u"resumeQuestion"_s)
                found = box;
        }
        return found != nullptr;
    });
    return found;
}

} // namespace

// Checks what a window restores from its settings file at start: the last probe's search, the
// connection count, its place and size, the export folder, and the rules or FIFO refusals met
// beside that file.
class TestWindowSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lastProbeComesBack();
    void resumedRunTakesPrecedence();
    void sizeAndPlaceComeBack();
    void connectionsComeBackAndHoldForARun();
    void saveDialogStartsInDocumentsThenInTheLastFolder();
    void pageRulesBesideTheSettings();
    void fifosBesideTheSettings_data();
    void fifosBesideTheSettings();

private:
    // The settings file lives in the per-test temporary folder, so every test starts without
    // remembered values.
    QString settingsPath() const { return m_home->filePath(u"corvane.conf"_s); }

    std::unique_ptr<QTemporaryDir> m_home;
    // Kept by value for the whole test object, not rebuilt per test, so init and cleanup must
    // reset what one test changes on it.
    FakePortal m_pages;
};

// A fresh temporary folder per test; the fake pages get the same count and the same two result
// pages each time.
void TestWindowSettings::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_pages.setCountText(u"35"_s);
    m_pages.setPages({Companies(u"a"_s, 30), Companies(u"b"_s, 5)});
}

// The stall is cleared here so a test that ends with a stalled path cannot hold requests in the
// next test.
void TestWindowSettings::cleanup()
{
    CloseMessageBoxes();
    m_pages.setStalledPath({});
    m_home.reset();
}

void TestWindowSettings::lastProbeComesBack()
{
    {
        // No journal path, only a settings file; leaving the block destroys the window.
        Form1 form(m_pages, {}, settingsPath());
        form.show();
        // A fresh start shows the boxes as they always were.
        QCOMPARE(TextOf(Control(form, "Text1")), QString());
        QCOMPARE(TextOf(Control(form, "Combo1")), u"所有地区"_s);
        Control<QComboBox>(form, "Combo1")->setEditText(u"江浙沪"_s);
        Control<QCheckBox>(form, "Check1")->setChecked(true);
        QVERIFY(Probe(form, u"pump"_s));
        // Typed after the probe, never probed: not remembered.
        Control<QLineEdit>(form, "Text1")->setText(u"阀门"_s);
    }
    // Built on the same settings file after the first window is gone: the probed search comes
    // back, not the text typed after the probe.
    Form1 next(m_pages, {}, settingsPath());
    next.show();
    QCOMPARE(TextOf(Control(next, "Text1")), u"pump"_s);
    QCOMPARE(TextOf(Control(next, "Combo1")), u"江浙沪"_s);
    QVERIFY(Control<QCheckBox>(next, "Check1")->isChecked());
    QVERIFY(!QApplication::activeModalWidget()); // restoring the tick warns of nothing
    // Restoring a region that is not one of the list's entries still leaves the list at 41 items.
    QCOMPARE(Control<QComboBox>(next, "Combo1")->count(), 41);

    // A window without settings remembers nothing.
    Form1 plain(m_pages);
    // Built without a settings path, so nothing from the file above is shown.
    QCOMPARE(TextOf(Control(plain, "Text1")), QString());
}

void TestWindowSettings::resumedRunTakesPrecedence()
{
    // The journal sits in the temporary folder too, so the interrupted run below is found by the
    // next window.
    const QString journalPath = m_home->filePath(u"journal.sqlite3"_s);
    {
        Form1 form(m_pages, journalPath, settingsPath());
        form.show();
        QVERIFY(Probe(form, u"pump"_s));
        // Stalling the third company's contact page keeps the run open after two rows reach the
        // grid.
        m_pages.setStalledPath(Companies(u"a"_s, 30).at(2).contactPath());
        QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(form.results()->recordCount() >= 2, 30000);
        form.close(); // interrupts the run
    }
    m_pages.setStalledPath({});
    // A different last search is written after the interrupted run, to show that answering the
    // resume question replaces it.
    WindowSettings(settingsPath()).setLastSearch({u"阀门"_s, u"北京"_s, true});

    Form1 next(m_pages, journalPath, settingsPath());
    next.show();
    QCOMPARE(TextOf(Control(next, "Text1")), u"阀门"_s);
    QMessageBox* question = ResumeQuestion();
    QVERIFY(question);
    question->button(QMessageBox::Yes)->click();
    // The run's lock is taken on the worker; the boxes follow its answer.
    QTRY_COMPARE(TextOf(Control(next, "Text1")), u"pump"_s);
    QCOMPARE(TextOf(Control(next, "Combo1")), u"所有地区"_s);
    QVERIFY(!Control<QCheckBox>(next, "Check1")->isChecked());
    // The resumed run goes on to completion before the window is destroyed.
    QTRY_COMPARE_WITH_TIMEOUT(TextOf(Control(next, "Command1")), u"检测"_s, 30000);
}

void TestWindowSettings::connectionsComeBackAndHoldForARun()
{
    {
        Form1 form(m_pages, {}, settingsPath());
        form.show();
        auto* connections = Control<QSpinBox>(form, "Connections");
        QCOMPARE(connections->value(), 1); // one after another unless chosen
        QCOMPARE(connections->maximum(), 8);
        connections->setValue(4);
        QVERIFY(Probe(form, u"pump"_s));
        m_pages.setStalledPath(Companies(u"a"_s, 30).at(2).contactPath());
        QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(form.results()->recordCount() >= 2, 30000);
        // The run goes with the number it started with, which cannot change under it.
        QCOMPARE(m_pages.connectionsSet().constLast(), 4);
        QVERIFY(!connections->isEnabled());
        QTest::mouseClick(Control(form, "Command1"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(connections->isEnabled(), 30000);
        QCOMPARE(TextOf(Control(form, "ConnectionsLabel")), u"同时连接数"_s);
    }
    m_pages.setStalledPath({});
    {
        Form1 next(m_pages, {}, settingsPath());
        QCOMPARE(Control<QSpinBox>(next, "Connections")->value(), 4);
    }
    // A hand-edited file.
    for (const auto& [stored, shown] : {std::pair{u"99"_s, 8}, std::pair{u"abc"_s, 1}, std::pair{u"0"_s, 1}}) {
        // Written straight into the INI file under network/connections, as a hand edit would be.
        QSettings(settingsPath(), QSettings::IniFormat).setValue(u"network/connections"_s, stored);
        Form1 edited(m_pages, {}, settingsPath());
        QCOMPARE(Control<QSpinBox>(edited, "Connections")->value(), shown);
    }
}

void TestWindowSettings::sizeAndPlaceComeBack()
{
    QRect placed;
    {
        Form1 form(m_pages, {}, settingsPath());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Moved 40 px left and 30 px up and resized to 1200 by 700, so both place and size differ
        // from what a fresh start gives.
        form.setGeometry(QRect(form.geometry().topLeft() + QPoint(-40, -30), QSize(1200, 700)));
        QTRY_COMPARE(form.size(), QSize(1200, 700));
        placed = form.geometry();
        form.close();
    }
    Form1 next(m_pages, {}, settingsPath());
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCOMPARE(next.size(), placed.size());
    // The test screen is smaller than the window; restoring may nudge it a little onto it.
    QVERIFY2((next.pos() - placed.topLeft()).manhattanLength() <= 4, "the window comes back where it was");
    // The grid grows with the window: its designed height plus however much taller than
    // DefaultSize the window is, so a window 100 px taller than the default gets a grid 100 px
    // taller.
    QCOMPARE(Control(next, "MSFlexGrid1")->height(), window::Px(6570) + 700 - Form1::DefaultSize().height());
}

void TestWindowSettings::saveDialogStartsInDocumentsThenInTheLastFolder()
{
    // One record with only a serial is enough for the export to have something to write.
    CompanyRecord record;
    record[ColSerial] = u"1"_s;
    const QString folder = QDir(m_home->path()).filePath(u"导出"_s);
    QVERIFY(QDir().mkpath(folder));
    {
        Form1 form(m_pages, {}, settingsPath());
        form.show();
        form.results()->appendRecords({record});
        // The export is requested by the signal itself rather than through a button.
        emit form.exportRequested();
        QFileDialog* dialog = WaitForSaveDialog(form);
        QVERIFY(dialog);
        // Not wherever the program was started from.
        QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!QDir(documents).exists())
            documents = QDir::homePath();
        QCOMPARE(dialog->directory().absolutePath(), QDir(documents).absolutePath());
        dialog->selectFile(QDir(folder).filePath(u"名录.csv"_s));
        // QFileDialog declares accept() protected, so it is called through QDialog.
        static_cast<QDialog*>(dialog)->accept();
        // Polled because the file is written only after the dialog has closed.
        QTRY_VERIFY(QFileInfo::exists(QDir(folder).filePath(u"名录.csv"_s)));
    }
    Form1 next(m_pages, {}, settingsPath());
    next.show();
    next.results()->appendRecords({record});
    emit next.exportRequested();
    QFileDialog* dialog = WaitForSaveDialog(next);
    QVERIFY(dialog);
    // The second window opens its dialog in the folder of the first window's export.
    QCOMPARE(dialog->directory().absolutePath(), QDir(folder).absolutePath());
    static_cast<QDialog*>(dialog)->reject();
}

// rules.json beside the settings file: a broken one is told once in a "提醒" box and the
// built-in rules read the pages; a good one is used without a word.
void TestWindowSettings::pageRulesBesideTheSettings()
{
    const QString rulesPath = m_home->filePath(u"rules.json"_s);
    const QString journalPath = m_home->filePath(u"journal.sqlite3"_s);
    // True only when the whole text was written; Truncate makes a shorter text fully replace an
    // earlier, longer one.
    const auto writeRules = [&](const QByteArray& text) {
        QFile file(rulesPath);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    };
    // Renaming one cleaning step to an unknown name makes the file fail to load while staying
    // valid JSON.
    QVERIFY(writeRules(BuiltInPageRulesText().replace("\"drop-more-info\"", "\"drop-more\"")));
    {
        Form1 form(m_pages, journalPath, settingsPath());
        form.show();
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), u"提醒"_s);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QVERIFY2(box->text().startsWith(u"页面规则文件 %1 有误:contact.member-site.contact-person.cleaning[1]:未知的清理步骤“drop-more”"_s
                                            .arg(rulesPath)),
                 qPrintable(box->text()));
        QVERIFY(box->text().endsWith(u"本次改用内置的页面规则。"_s));
        QVERIFY(CloseMessageBoxes());
        QCOMPARE(form.pageRules(), BuiltInPageRules());

        QVERIFY(Probe(form, u"pump"_s));
        QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(TextOf(Control(form, "Command1")), u"检测"_s, 60000);
        // All 35 companies, the last one with its mobile number, show that the built-in rules read
        // the pages.
        QCOMPARE(form.results()->recordCount(), 35);
        QCOMPARE(form.results()->index(34, ColMobile).data().toString(), Companies(u"b"_s, 5).at(4).mobile);
        QVERIFY(!QApplication::activeModalWidget()); // told once
    }
    {
        Journal journal;
        QVERIFY(journal.open(journalPath));
        const QList<RunSummary> runs = journal.runs();
        QCOMPARE(runs.size(), 1);
        // The run records no rules file and the built-in rules' hash, since the broken file was
        // never used.
        QCOMPARE(runs[0].info.rulesPath, QString());
        QCOMPARE(runs[0].info.rulesHash, BuiltInPageRules()->hash);
    }

    // A faithful copy of the built-in rules is accepted silently, and the window reports the
    // file's path as its rules' source.
    QVERIFY(writeRules(BuiltInPageRulesText()));
    Form1 next(m_pages, {}, settingsPath());
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(next.pageRules()->path, rulesPath);
}

void TestWindowSettings::fifosBesideTheSettings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("told");

    // Each row places the FIFO where the window reads at start, with the exact text its warning
    // must show.
    QTest::newRow("rules.json") << u"rules.json"_s
                                << u"无法读取页面规则文件 %1:不是普通文件(可能是管道或设备)。\n本次改用内置的页面规则。"_s;
    QTest::newRow("the settings file") << u"corvane.conf"_s
                                       << u"设置文件 %1 无法使用:不是普通文件(可能是管道或设备)。\n本次不会保存设置。"_s;
}

// A FIFO where the window reads at start would hold it before it shows: it is refused, told
// once in a "提醒" box, and the window goes on with the built-in rules and its defaults.
void TestWindowSettings::fifosBesideTheSettings()
{
    QFETCH(QString, name);
    QFETCH(QString, told);
    // The FIFO is made at the chosen name inside the temporary folder; made() reports whether that
    // succeeded.
    const Fifo fifo(m_home->filePath(name));
    QVERIFY(fifo.made());
    std::unique_ptr<Form1> form;
    {
        // Should the window block opening the FIFO, the guard releases it after 30 seconds so the
        // test can fail instead of hanging; stuck() tells whether it had to.
        const ReleaseWhenStuck guard(fifo, std::chrono::seconds(30));
        form = std::make_unique<Form1>(m_pages, QString(), settingsPath());
        form->show();
        QVERIFY2(!guard.stuck(), "the window waited for a writer");
    }
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QMessageBox* box = WaitForMessageBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"提醒"_s);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->text(), told.arg(fifo.path()));
    QVERIFY(CloseMessageBoxes());
    // Whichever file was refused, the window reads pages with the built-in rules.
    QCOMPARE(form->pageRules(), BuiltInPageRules());

    QVERIFY(Probe(*form, u"pump"_s));
    QTest::mouseClick(Control(*form, "Command2"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(TextOf(Control(*form, "Command1")), u"检测"_s, 60000);
    QCOMPARE(form->results()->recordCount(), 35);
    QVERIFY(!QApplication::activeModalWidget()); // told once
    // The window never wrote over the FIFO, not even when closing with a settings file it refused.
    QVERIFY(!QFileInfo(fifo.path()).isFile()); // still the FIFO: nothing was written over it
}

QTEST_MAIN(TestWindowSettings)
#include "test_window_settings.moc"
