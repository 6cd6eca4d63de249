#include "../core/export_readback.h"
#include "app/export_controller.h"
#include "app/results_model.h"
#include "window_test_kit.h"

#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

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

QFileDialog* waitForSaveDialog(const QWidget& form)
{
    QFileDialog* dialog = nullptr;
    (void)QTest::qWaitFor([&] {
        dialog = form.findChild<QFileDialog*>(u"CommonDialog1"_s);
        return dialog && dialog->isVisible();
    });
    return dialog;
}

} // namespace

class TestWindowExport : public QObject
{
    Q_OBJECT

private slots:
    void dialogProposesNameAndWritesCsv();
    void dialogWritesXlsxByDefault();
    void cancellingTheDialogWritesNothing();
    void failureShowsReminderAndLeavesNothing();
};

void TestWindowExport::dialogProposesNameAndWritesCsv()
{
    QTemporaryDir dir;
    FakePortal pages;
    Form1 form(pages);
    form.show();
    Control<QLineEdit>(form, "Text1")->setText(u"手机"_s);
    Control<QComboBox>(form, "Combo1")->setCurrentText(u"浙江"_s);
    form.results()->appendRecords(awkwardRows());

    emit form.exportRequested();
    QFileDialog* dialog = waitForSaveDialog(form);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), u"另存为..."_s);
    QCOMPARE(dialog->nameFilters().size(), 2);
    QVERIFY(dialog->selectedNameFilter().contains(u"*.xlsx"_s));
    const QString proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
    QVERIFY2(QRegularExpression(u"^手机_浙江_\\d{8}-\\d{4}\\.xlsx$"_s).match(proposed).hasMatch(), qPrintable(proposed));

    const QString path = dir.filePath(u"名录.csv"_s);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
    QTRY_VERIFY(QFileInfo::exists(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    bool strict = false;
    const QList<QStringList> rows = parseCsv(bytes.mid(3), &strict);
    QVERIFY(strict);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).value(1), u"公司名称"_s);
    QCOMPARE(rows.at(1).value(1), u"'=HYPERLINK(\"http://x\")"_s); // guarded against formulas
    QCOMPARE(rows.at(1).value(2), u"王, \"经理\""_s);
    QCOMPARE(rows.at(1).value(6), u"第一行\n第二行"_s);
    QCOMPARE(rows.at(2).value(10).size(), 40000);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left
}

void TestWindowExport::dialogWritesXlsxByDefault()
{
    QTemporaryDir dir;
    FakePortal pages;
    Form1 form(pages);
    form.show();
    Control<QLineEdit>(form, "Text1")->setText(u"阀门"_s);
    form.results()->appendRecords(awkwardRows());
    emit form.exportRequested();
    QFileDialog* dialog = waitForSaveDialog(form);
    QVERIFY(dialog);
    const QString path = dir.filePath(u"no-ending"_s); // the chosen filter supplies it
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
    QTRY_VERIFY(QFileInfo::exists(path + u".xlsx"_s));
    const Sheet sheet = readXlsx(path + u".xlsx"_s);
    QCOMPARE(sheet.rows.size(), 3);
    QCOMPARE(sheet.rows.at(1).value(1), u"=HYPERLINK(\"http://x\")"_s); // a string, never a formula
    QCOMPARE(sheet.rows.at(2).value(10).size(), 32767);
}

void TestWindowExport::cancellingTheDialogWritesNothing()
{
    QTemporaryDir dir;
    FakePortal pages;
    Form1 form(pages);
    form.show();
    form.results()->appendRecords(awkwardRows());
    emit form.exportRequested();
    QFileDialog* dialog = waitForSaveDialog(form);
    QVERIFY(dialog);
    dialog->setDirectory(dir.path());
    static_cast<QDialog*>(dialog)->reject();
    QTest::qWait(50);
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestWindowExport::failureShowsReminderAndLeavesNothing()
{
    QTemporaryDir dir;
    FakePortal pages;
    Form1 form(pages);
    form.show();
    form.results()->appendRecords(awkwardRows());
    const QString path = dir.filePath(u"missing/out.xlsx"_s);
    QVERIFY(!form.exporter()->exportTo(path, ExportFormat::Xlsx));
    QMessageBox* box = WaitForMessageBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"提醒"_s);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QVERIFY2(box->text().contains(u"out.xlsx"_s), qPrintable(box->text()));
    box->close();
    QVERIFY(QDir(dir.path()).isEmpty());
}

QTEST_MAIN(TestWindowExport)
#include "test_window_export.moc"
