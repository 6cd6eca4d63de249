/*
 * Tests exporting grid rows from the window: a Form1 is built on a FakePortal, rows are put
 * straight into its model or collected by a run, and exportRequested or the Command3 button opens
 * the save dialog, which is found by its object name. Each written CSV or XLSX is read back with
 * parseCsv or readXlsx and checked cell by cell. The tests also cover the proposed file name,
 * cancelling, a failed write, an empty grid, the export notice and its folder link, and an export
 * made while a later run is still going. qtDialogsSpeakChinese is declared last because it
 * installs translations that affect every widget after it.
 */
#include "../core/export_readback.h"
#include "app/export_controller.h"
#include "startup/qt_translations.h"
#include "app/results_model.h"
#include "app/window_texts.h"
#include "window_test_kit.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QLibraryInfo>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

// Row a holds a formula-like name, a comma and quotes, and a line break; row b holds a
// 40000-character introduction. Together they test CSV quoting, the formula guard and the XLSX
// cell-length cap.
QList<CompanyRecord> awkwardRows()
{
    CompanyRecord a;
    a[ColSerial] = u"1"_s;
    a[ColName] = u"=HYPERLINK(\"http://x\")"_s;
    a[ColContact] = u"王, \"经理\""_s;
    a[ColAddress] = u"第一行\n第二行"_s;
    CompanyRecord b;
    b[ColSerial] = u"2"_s;
    b[ColName] = u"杭州公司"_s;
    b[ColIntroduction] = QString(40000, u'介');
    return {a, b};
}

// Polls until a dialog with that object name is visible, within qWaitFor's default timeout. It
// returns the last pointer found, so callers QVERIFY the result.
QFileDialog* waitForSaveDialog(const QWidget& form)
{
    QFileDialog* dialog = nullptr;
    (void)QTest::qWaitFor([&] {
        dialog = form.findChild<QFileDialog*>(u"CommonDialog1"_s);
        return dialog && dialog->isVisible();
    });
    return dialog;
}

// Collects the addresses the window asks the desktop to open; a handler without the method
// named makes the desktop report a failure.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // One entry per call to open, in call order.
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

class TestWindowExport : public QObject
{
    Q_OBJECT

private slots:
    void dialogProposesNameAndWritesCsv();
    void dialogWritesXlsxByDefault();
    void nameFollowsTheRunShown();
    void cancellingTheDialogWritesNothing();
    void failureShowsReminderAndLeavesNothing();
    void noticeBesideTheCompletionLine();
    void folderThatCannotBeOpenedSaysSo();
    void nothingToExport();
    void exportDuringARunSaysItIsPartial();
    // Last: it installs the translations for the whole program.
    void qtDialogsSpeakChinese();
};

void TestWindowExport::dialogProposesNameAndWritesCsv()
{
    QTemporaryDir dir;
    FakePortal pages;
    Form1 form(pages);
    form.setLateClickGuardMs(0); // probes follow runs at once here
    form.show();
    Control<QLineEdit>(form, "Text1")->setText(u"手机"_s);
    Control<QComboBox>(form, "Combo1")->setCurrentText(u"浙江"_s);
    form.results()->appendRecords(awkwardRows());

    emit form.exportRequested();
    QFileDialog* dialog = waitForSaveDialog(form);
    QVERIFY(dialog);
    // The dialog must propose XLSX first of its two filters.
    QCOMPARE(dialog->windowTitle(), u"另存为..."_s);
    QCOMPARE(dialog->nameFilters().size(), 2);
    QVERIFY(dialog->selectedNameFilter().contains(u"*.xlsx"_s));
    const QString proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
    // The proposed name is keyword_region_ followed by an eight-digit date, a dash and a
    // four-digit time, with the xlsx ending.
    QVERIFY2(QRegularExpression(u"^手机_浙江_\\d{8}-\\d{4}\\.xlsx$"_s).match(proposed).hasMatch(), qPrintable(proposed));

    const QString path = dir.filePath(u"名录.csv"_s);
    dialog->selectFile(path);
    // accept is called through QDialog, where it is public; virtual dispatch still runs the file
    // dialog's own accept, which writes the file.
    static_cast<QDialog*>(dialog)->accept();
    QTRY_VERIFY(QFileInfo::exists(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // The file starts with the UTF-8 byte-order mark, which is cut off before parsing.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    bool strict = false;
    const QList<QStringList> rows = parseCsv(bytes.mid(3), &strict);
    QVERIFY(strict);
    // A header plus two rows, even though row a's address holds a line break: the break stays
    // inside a quoted field.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).value(1), u"公司名称"_s);
    // The leading apostrophe keeps spreadsheet programs from reading the cell as a formula.
    QCOMPARE(rows.at(1).value(1), u"'=HYPERLINK(\"http://x\")"_s); // guarded against formulas
    QCOMPARE(rows.at(1).value(2), u"王, \"经理\""_s);
    QCOMPARE(rows.at(1).value(6), u"第一行\n第二行"_s);
    // CSV keeps all 40000 characters, unlike XLSX below.
    QCOMPARE(rows.at(2).value(10).size(), 40000);
    // Hidden files are counted too, so a leftover temporary file of any name would make the count
    // 2.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left
}

// The boxes are free after a run; the name still says which search the rows came from.
void TestWindowExport::nameFollowsTheRunShown()
{
    FakePortal pages;
    pages.setCountText(u"3"_s);
    pages.setPages({Companies(u"a"_s, 3)});
    Form1 form(pages);
    form.show();
    Control<QComboBox>(form, "Combo1")->setCurrentText(u"浙江"_s);
    QVERIFY(Probe(form, u"手机"_s));
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    // Command3 becomes enabled when the run's rows can be exported; the boxes are then changed to
    // another search.
    QTRY_VERIFY_WITH_TIMEOUT(Control(form, "Command3")->isEnabled(), 30000);
    Control<QLineEdit>(form, "Text1")->setText(u"阀门"_s);
    Control<QComboBox>(form, "Combo1")->setCurrentText(u"北京"_s);

    emit form.exportRequested();
    QFileDialog* dialog = waitForSaveDialog(form);
    QVERIFY(dialog);
    const QString proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
    QVERIFY2(proposed.startsWith(u"手机_浙江_"_s), qPrintable(proposed));
    // Rejecting leaves no file behind.
    dialog->reject();
}

void TestWindowExport::dialogWritesXlsxByDefault()
{
    QTemporaryDir dir;
    FakePortal pages;
    Form1 form(pages);
    form.setLateClickGuardMs(0); // probes follow runs at once here
    form.show();
    Control<QLineEdit>(form, "Text1")->setText(u"阀门"_s);
    form.results()->appendRecords(awkwardRows());
    emit form.exportRequested();
    QFileDialog* dialog = waitForSaveDialog(form);
    QVERIFY(dialog);
    // No ending is given, so the selected XLSX filter adds .xlsx to the path.
    const QString path = dir.filePath(u"no-ending"_s); // the chosen filter supplies it
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
    QTRY_VERIFY(QFileInfo::exists(path + u".xlsx"_s));
    const Sheet sheet = readXlsx(path + u".xlsx"_s);
    QCOMPARE(sheet.rows.size(), 3);
    QCOMPARE(sheet.rows.at(1).value(1), u"=HYPERLINK(\"http://x\")"_s); // a string, never a formula
    // XLSX caps a cell at 32767 characters, so the 40000-character introduction is cut to that
    // length.
    QCOMPARE(sheet.rows.at(2).value(10).size(), 32767);
}

void TestWindowExport::cancellingTheDialogWritesNothing()
{
    QTemporaryDir dir;
    FakePortal pages;
    Form1 form(pages);
    form.setLateClickGuardMs(0); // probes follow runs at once here
    form.show();
    form.results()->appendRecords(awkwardRows());
    emit form.exportRequested();
    QFileDialog* dialog = waitForSaveDialog(form);
    QVERIFY(dialog);
    dialog->setDirectory(dir.path());
    static_cast<QDialog*>(dialog)->reject();
    // The short wait lets anything queued after reject run before the folder is checked.
    QTest::qWait(50);
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestWindowExport::failureShowsReminderAndLeavesNothing()
{
    QTemporaryDir dir;
    FakePortal pages;
    Form1 form(pages);
    form.setLateClickGuardMs(0); // probes follow runs at once here
    form.show();
    form.results()->appendRecords(awkwardRows());
    const QString path = dir.filePath(u"missing/out.xlsx"_s);
    // The folder missing does not exist, so exportTo fails and returns false. The warning box that
    // follows names the file, and no partial file is left.
    QVERIFY(!form.exporter()->exportTo(path, ExportFormat::Xlsx));
    QMessageBox* box = WaitForMessageBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"提醒"_s);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QVERIFY2(box->text().contains(u"out.xlsx"_s), qPrintable(box->text()));
    box->close();
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestWindowExport::noticeBesideTheCompletionLine()
{
    QTemporaryDir dir;
    FakePortal pages;
    pages.setCountText(u"45"_s);
    pages.setPages({{{u"a1"_s, u"甲公司"_s, u"浙江"_s, u"138"_s}, {u"a2"_s, u"乙公司"_s, u"浙江"_s, u"139"_s}}});
    // The pump search's result page 2 is made to fail.
    pages.failPath(FakePortal::ResultPagePath("pump", 2), 1);
    Form1 form(pages);
    form.setLateClickGuardMs(0); // probes follow runs at once here
    form.show();
    QVERIFY(Probe(form, u"pump"_s));
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    // Command1 reads 检测 again once the run has ended.
    QTRY_COMPARE(TextOf(Control(form, "Command1")), u"检测"_s);
    auto* label3 = Control<QLabel>(form, "Label3");
    // The probe's 45 less the two rows that came whole.
    const QString completion = u"采集完成,共采集到企业数:3,读取失败页面数:1,缺少 43 家企业"_s;
    QCOMPARE(label3->text(), completion);

    QTest::mouseClick(Control(form, "Command3"), Qt::LeftButton);
    QFileDialog* dialog = waitForSaveDialog(form);
    QVERIFY(dialog);
    const QString path = dir.filePath(u"名录.xlsx"_s);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
    QTRY_VERIFY(QFileInfo::exists(path));

    // No box to close: a notice beside the completion line, which stays readable.
    QVERIFY(!QApplication::activeModalWidget());
    QWidget* notice = Control(form, "exportNotice");
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(TextOf(Control(form, "exportNoticeText")), u"已导出 3 家企业到 名录.xlsx"_s);
    QCOMPARE(label3->text(), completion);
    QVERIFY(label3->isVisible());
    // The notice must not cover the completion line, the export button or the grid, and must lie
    // wholly inside the window.
    QVERIFY(!notice->geometry().intersects(label3->geometry()));
    QVERIFY(!notice->geometry().intersects(Control(form, "Command3")->geometry()));
    QVERIFY(!notice->geometry().intersects(Control(form, "MSFlexGrid1")->geometry()));
    QVERIFY(form.rect().contains(notice->geometry()));

    // One click shows the folder.
    UrlCatcher catcher;
    // file URLs now go to catcher.open instead of the desktop. The handler is unset right after
    // the click so later code gets the normal behaviour.
    QDesktopServices::setUrlHandler(u"file"_s, &catcher, "open");
    QTest::mouseClick(Control(form, "openExportFolder"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(u"file"_s);
    // Exactly one URL is opened: the folder that holds the exported file.
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).absolutePath())});
    QVERIFY(!QApplication::activeModalWidget());

    // The next probe starts afresh.
    QVERIFY(Probe(form, u"pump"_s));
    // Starting a new probe hides the earlier export's notice.
    QVERIFY(!notice->isVisible());
}

void TestWindowExport::folderThatCannotBeOpenedSaysSo()
{
    QTemporaryDir dir;
    FakePortal pages;
    Form1 form(pages);
    form.setLateClickGuardMs(0); // probes follow runs at once here
    form.show();
    form.results()->appendRecords(awkwardRows());
    // exportTo writes the CSV directly, without the dialog, and shows the notice.
    QVERIFY(form.exporter()->exportTo(dir.filePath(u"名录.csv"_s), ExportFormat::Csv));
    QTRY_VERIFY(Control(form, "exportNotice")->isVisible());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(u"file"_s, &catcher, "missing");
    // QDesktopServices prints a warning naming the missing method; ignoreMessage expects it, and
    // the test fails if it does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u".*missing.*"_s));
    QTest::mouseClick(Control(form, "openExportFolder"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(u"file"_s);
    QMessageBox* box = WaitForMessageBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"提醒"_s);
    // The box names the folder's absolute path through kCannotOpenFolder.
    QCOMPARE(box->text(), window::kCannotOpenFolder.arg(QDir(dir.path()).absolutePath()));
    box->close();
}

// An empty grid opens no save dialog: the button says there is nothing, and writes nothing.
void TestWindowExport::nothingToExport()
{
    FakePortal pages;
    Form1 form(pages);
    form.show();
    emit form.exportRequested();
    QMessageBox* box = WaitForMessageBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"提醒"_s);
    QCOMPARE(box->text(), u"没有可导出的企业"_s);
    // No save dialog was ever created.
    QVERIFY(!form.findChild<QFileDialog*>(u"CommonDialog1"_s));
    box->close();
}

// The export button of an earlier run stays usable while a later run goes on: the file holds the
// rows so far, and both its proposed name and the notice at the run's end say so.
void TestWindowExport::exportDuringARunSaysItIsPartial()
{
    QTemporaryDir dir;
    FakePortal pages;
    pages.setCountText(u"6"_s);
    pages.setPages({Companies(u"a"_s, 6)});
    Form1 form(pages);
    form.setLateClickGuardMs(0); // probes follow runs at once here
    form.show();
    QVERIFY(Probe(form, u"pump"_s));
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Control(form, "Command3")->isEnabled(), 30000);

    // The run will hang on the fifth company's contact page (index 4), so the first four records
    // are collected and the run then waits.
    const QByteArray stalled = Companies(u"a"_s, 6).at(4).contactPath();
    pages.setStalledPath(stalled);
    QVERIFY(Probe(form, u"pump"_s));
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(pages.hasRequested(stalled), 30000);
    QTRY_COMPARE(form.results()->recordCount(), 4);
    // Export stays enabled while the second run is still going.
    QVERIFY(Control(form, "Command3")->isEnabled());

    QTest::mouseClick(Control(form, "Command3"), Qt::LeftButton);
    QFileDialog* dialog = waitForSaveDialog(form);
    QVERIFY(dialog);
    const QString proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
    // With no region chosen the name says 所有地区, and (未完成) before the ending marks an unfinished
    // run.
    QVERIFY2(QRegularExpression(u"^pump_所有地区_\\d{8}-\\d{4}\\(未完成\\)\\.xlsx$"_s).match(proposed).hasMatch(),
             qPrintable(proposed));
    const QString path = dir.filePath(proposed);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
    QTRY_VERIFY(QFileInfo::exists(path));
    // While the run goes on, the progress bar holds the place and the export notice stays hidden.
    QVERIFY(!Control(form, "exportNotice")->isVisible()); // the bar is the run's until it ends
    QVERIFY(Control(form, "ProgressBar1")->isVisible());

    QTest::mouseClick(Control(form, "Command1"), Qt::LeftButton); // the run ends: cancelled
    QTRY_COMPARE_WITH_TIMEOUT(TextOf(Control(form, "Command1")), u"重新检测"_s, 30000);
    // Clearing the stall lets the held request finish, so the cancelled run can end.
    pages.setStalledPath({});
    QTRY_VERIFY_WITH_TIMEOUT(Control(form, "exportNotice")->isVisible(), 30000);
    // The notice, shown only after the run ends, says the 4 exported rows came from an unfinished
    // run.
    QCOMPARE(TextOf(Control(form, "exportNoticeText")), u"已导出 4 家企业(采集未完成)到 %1"_s.arg(proposed));
    QCOMPARE(readXlsx(path).rows.size(), 1 + 4);
}

void TestWindowExport::qtDialogsSpeakChinese()
{
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Skipped when Qt's Chinese base translation file is missing from Qt's translations folder.
    if (!QFileInfo::exists(translations + u"/qtbase_zh_CN.qm"_s))
        QSKIP("qt6-translations-l10n is not installed");
    QVERIFY(InstallQtChineseTranslations());
    // Standard button texts come from Qt's translations, so they read Chinese only once these are
    // installed.
    QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Save)->text(), u"保存"_s);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), u"取消"_s);
}

QTEST_MAIN(TestWindowExport)
#include "test_window_export.moc"
