// The main window at start and its own behaviour: controls, grid, warning, links, activation.

#include "app/form1.h"
#include "app/form1_controls.h"
#include "app/results_model.h"
#include "app/window_texts.h"
#include "window_test_kit.h"

#include <QDesktopServices>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QTableView>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

// Collects the addresses the window asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Every address handed to open, in the order the clicks produced them; the footer test
    // compares the whole list.
    QList<QUrl> urls;

public slots:
    // Registered by its slot name as a scheme's URL handler, so QDesktopServices calls it in place
    // of the desktop's browser.
    void open(const QUrl& url) { urls.append(url); }
};

// Builds the expected rectangle from the layout figures in the data rows, passing each of left,
// top, width and height through window::Px.
QRect Twips(int left, int top, int width, int height)
{
    return QRect(window::Px(left), window::Px(top), window::Px(width), window::Px(height));
}

} // namespace

// Checks the main window against a fixed layout and behaviour; init gives each test function a
// new, shown and active window, and cleanup closes any message box before that window is
// destroyed.
class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    // Run by QTest before and after every test function.
    void init();
    void cleanup();

    void window();
    void controlsAtStart_data();
    void controlsAtStart();
    void fonts_data();
    void fonts();
    void focusAndTabOrder();
    void regions();
    void grid();
    void introductionsWarning();
    void footerLinksOpenTheMakersSite();
    void footerLinkThatCannotBeOpenedSaysSo();
    void laterActivationKeepsTheRows();

private:
    // Handed to each window's constructor; declared before m_form, so it is built first and
    // destroyed last.
    FakePortal m_pages;
    std::unique_ptr<Form1> m_form;
};

void TestForm1::init()
{
    // A new window per test, so a ticked box or typed region from one test cannot leak into the
    // next.
    m_form = std::make_unique<Form1>(m_pages);
    m_form->show();
    // Focus, tab order and clicks all depend on the window being active; if it never becomes
    // active the test fails here.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestForm1::cleanup()
{
    // Boxes go first, so a test that failed with a modal box still open does not leave it to block
    // the next test.
    CloseMessageBoxes();
    m_form.reset();
}

void TestForm1::window()
{
    Form1& form = *m_form;
    QCOMPARE(form.objectName(), u"Form1"_s);
    QCOMPARE(form.windowTitle(), u"Corvane企业名录采集 V2.3"_s);
    // The specified 985 x 578, and the run column beside it.
    const QSize defaultSize(985 + window::Px(kRunColumnWidth), 578);
    QCOMPARE(form.size(), defaultSize);
    // It starts at its default size and may grow (and be maximized), never shrink.
    QCOMPARE(form.minimumSize(), defaultSize);
    QCOMPARE(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(form.windowIcon().availableSizes().contains(QSize(32, 32)));
    const QPoint centre = form.screen()->availableGeometry().center();
    // The horizontal and vertical offsets from the screen's centre may add up to at most 2 pixels.
    QVERIFY2((form.frameGeometry().center() - centre).manhattanLength() <= 2, "the window is centred");
    // A window that has not probed leaves the shared run state at zero.
    QCOMPARE(form.runState().remainingCount.load(), 0);
    QCOMPARE(form.runState().pageLimit.load(), 0);
}

void TestForm1::controlsAtStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("sizeFromText"); // our footer texts: the size follows the text
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");

    const QString form = u"Form1"_s;
    const QString frame = u"Frame1"_s;
    // An omitted tooltip defaults to an empty string, which is what a control without one reports.
    auto row = [](const char* name, const QString& parent, QRect geometry, bool sizeFromText, bool visible,
                  bool enabled, const QString& text, const QString& toolTip = {}) {
        QTest::newRow(name) << QString::fromLatin1(name) << parent << geometry << sizeFromText << visible << enabled
                            << text << toolTip;
    };
    row("Frame1", form, Twips(210, 120, 14370, 825), false, true, true, {});
    row("Command1", frame, Twips(10710, 255, 1680, 450), false, true, true, u"检测"_s, u"收集本关键词存在的企业数量"_s);
    row("Text1", frame, Twips(1125, 270, 3255, 375), false, true, true, {}, u"输入企业的关键词"_s);
    row("Combo1", frame, Twips(5280, 270, 2415, 405), false, true, true, u"所有地区"_s);
    row("Label2", frame, Twips(4545, 330, 615, 375), false, true, true, u"地区"_s);
    row("Label1", frame, Twips(150, 315, 855, 375), false, true, true, u"关键词"_s);
    // Command2 starts hidden but enabled; Command3 below starts both hidden and disabled.
    row("Command2", frame, Twips(12600, 225, 1290, 465), false, false, true, {});
    row("ProgressBar1", form, Twips(5010, 1125, 9600, 285), false, false, true, {});
    row("MSFlexGrid1", form, Twips(180, 1590, 14460, 6570), false, true, true, {});
    row("Label3", form, Twips(225, 1185, 90, 180), false, true, true, {});
    row("Check1", frame, Twips(7905, 360, 2385, 300), false, true, true, u"是否采集企业的详细介绍"_s);
    row("Command3", form, Twips(3525, 1035, 1440, 465), false, false, false, u"导出为电子表格"_s);
    // The footer labels are sizeFromText rows: only their position is fixed, their size must
    // follow the text.
    row("Label4", form, Twips(225, 8190, 1620, 180), true, true, true, window::kMakerNotice);
    row("Label5", form, Twips(225, 8430, 1890, 180), true, true, true, window::kMakerAddress);
    row("Label6", form, Twips(3345, 8295, 2940, 210), true, true, true, window::kProductOne);
    row("Label7", form, Twips(7185, 8295, 1890, 210), true, true, true, window::kProductTwo);
    row("Label8", form, Twips(9930, 8280, 2100, 210), true, true, true, window::kProductThree);
    row("Label9", form, Twips(12990, 8265, 1320, 255), false, true, true, window::kMakerContact);
}

void TestForm1::controlsAtStart()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(bool, sizeFromText);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);

    // The names are plain ASCII, so the Latin-1 conversion keeps them as written.
    QWidget* control = Control(*m_form, name.toLatin1().constData());
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->pos(), geometry.topLeft());
    // Matching sizeHint means the label is exactly as large as its text needs, neither clipped nor
    // padded.
    if (sizeFromText) {
        QCOMPARE(control->size(), control->sizeHint()); // the whole text shows
    } else {
        QCOMPARE(control->size(), geometry.size());
    }
    QCOMPARE(control->isVisible(), visible);
    QCOMPARE(control->isEnabled(), enabled);
    QCOMPARE(TextOf(control), text);
    QCOMPARE(control->toolTip(), toolTip);
    // A label whose text format is plain never renders angle brackets in its text as markup.
    if (auto* label = qobject_cast<QLabel*>(control))
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

void TestForm1::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QColor>("colour"); // invalid: the style's own text colour

    // A default QColor is invalid, which fonts reads as leaving the colour unchecked.
    const QColor plain;
    QTest::newRow("window") << u"Form1"_s << 9.0 << false << plain;
    QTest::newRow("Command1") << u"Command1"_s << 14.25 << false << plain;
    QTest::newRow("Text1") << u"Text1"_s << 14.25 << false << plain;
    QTest::newRow("Combo1") << u"Combo1"_s << 14.25 << false << plain;
    QTest::newRow("Label1") << u"Label1"_s << 14.25 << false << plain;
    QTest::newRow("Label2") << u"Label2"_s << 14.25 << false << plain;
    QTest::newRow("Check1") << u"Check1"_s << 9.0 << false << plain;
    QTest::newRow("Command2") << u"Command2"_s << 9.0 << false << plain;
    QTest::newRow("Command3") << u"Command3"_s << 9.0 << false << plain;
    QTest::newRow("grid") << u"MSFlexGrid1"_s << 9.0 << false << plain;
    // The status line is the only control drawn in red; the three product labels are blue and
    // underlined.
    QTest::newRow("status line") << u"Label3"_s << 9.0 << false << QColor(255, 0, 0);
    QTest::newRow("Label4") << u"Label4"_s << 9.0 << false << plain;
    QTest::newRow("Label5") << u"Label5"_s << 9.0 << true << plain;
    QTest::newRow("Label6") << u"Label6"_s << 10.5 << true << QColor(0, 0, 255);
    QTest::newRow("Label7") << u"Label7"_s << 10.5 << true << QColor(0, 0, 255);
    QTest::newRow("Label8") << u"Label8"_s << 10.5 << true << QColor(0, 0, 255);
    QTest::newRow("Label9") << u"Label9"_s << 9.0 << false << plain;
}

void TestForm1::fonts()
{
    QFETCH(QString, name);
    QFETCH(qreal, points);
    QFETCH(bool, underline);
    QFETCH(QColor, colour);

    // The window row checks the form's own font; every other row looks its control up by name.
    QWidget* control = name == u"Form1"_s ? m_form.get() : Control(*m_form, name.toLatin1().constData());
    const QFont font = control->font();
    QCOMPARE(font.family(), u"宋体"_s);
    QCOMPARE(font.pointSizeF(), points);
    QCOMPARE(font.weight(), QFont::Normal);
    QCOMPARE(font.underline(), underline);
    // 宋体 itself is a Windows face; one of its substitutes must be what is drawn.
    const QString drawn = QFontInfo(font).family();
    QVERIFY2(QFont::substitutes(u"宋体"_s).contains(drawn, Qt::CaseInsensitive), qPrintable(drawn));
    // Only the WindowText role is compared, the role a label or button draws its text with.
    if (colour.isValid())
        QCOMPARE(control->palette().color(QPalette::WindowText), colour);
}

void TestForm1::focusAndTabOrder()
{
    Form1& form = *m_form;
    // At start the detect button holds focus, so the first Tab lands on Text1 and the ninth comes
    // round to Command1 again.
    QCOMPARE(QApplication::focusWidget(), Control(form, "Command1"));

    // Hidden and disabled controls are skipped: Command2 and Command3 are at start. The run
    // column's controls come last.
    const QStringList expected = {u"Text1"_s,   u"Combo1"_s,      u"MSFlexGrid1"_s,   u"Check1"_s,  u"Connections"_s,
                                  u"OnlyNew"_s, u"batchButton"_s, u"historyButton"_s, u"Command1"_s};
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // The editable combo box hands its focus to its line edit.
        while (focus && focus->objectName().isEmpty())
            focus = focus->parentWidget();
        // An empty name records lost focus, which fails the comparison instead of crashing.
        visited.append(focus ? focus->objectName() : QString());
    }
    QCOMPARE(visited, expected);

    // Frames, labels and the progress bar take no focus, which is why Tab passes over them.
    for (const char* name : {"Frame1", "Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label7",
                             "Label8", "Label9", "ProgressBar1"})
        QCOMPARE(Control(form, name)->focusPolicy(), Qt::NoFocus);
}

void TestForm1::regions()
{
    auto* combo = Control<QComboBox>(*m_form, "Combo1");
    QVERIFY(combo->isEditable());
    // "所有地区" first, so it can be picked again, then the 40 regions.
    QCOMPARE(combo->count(), 41);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    QCOMPARE(items, QStringList{u"所有地区"_s} + window::kRegions);
    QCOMPARE(items.at(1), u"海外"_s);
    QCOMPARE(items.last(), u"浙江"_s);
    QCOMPARE(combo->currentText(), u"所有地区"_s);
    // Moving away and back shows the first entry is a real item that can be picked again.
    combo->setCurrentIndex(5);
    combo->setCurrentIndex(0);
    QCOMPARE(combo->currentText(), u"所有地区"_s);

    // Typed text is taken as typed: not completed from the list, not added to it.
    combo->setFocus();
    combo->lineEdit()->clear();
    // A typed character that begins two entries ("江浙沪", "江苏").
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, u"江"_s);
    QApplication::sendEvent(combo->lineEdit(), &typed);
    QCOMPARE(combo->currentText(), u"江"_s);
    // Return in an editable combo box can add the typed text as a new item; the count staying at
    // 41 shows it was not added.
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QCOMPARE(combo->count(), 41);
    // Index 40 is still the last region, so nothing was inserted before it either.
    combo->setCurrentIndex(40);
    QCOMPARE(combo->currentText(), u"浙江"_s);
}

void TestForm1::grid()
{
    auto* grid = Control<QTableView>(*m_form, "MSFlexGrid1");
    QAbstractItemModel* model = grid->model();
    // The grid shows the form's results model itself, not a copy or proxy.
    QCOMPARE(model, static_cast<QAbstractItemModel*>(m_form->results()));
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), 11);
    QStringList headers;
    QList<int> widths;
    for (int column = 0; column < 11; ++column) {
        headers.append(model->headerData(column, Qt::Horizontal).toString());
        widths.append(grid->columnWidth(column));
    }
    QCOMPARE(headers, (QStringList{u"编号"_s, u"公司名称"_s, u"联系人"_s, u"公司电话"_s, u"传真"_s, u"手机"_s,
                                   u"公司地址"_s, u"邮编"_s, u"省市"_s, u"主营"_s, u"公司介绍"_s}));
    // One width per column, 11 in all; the introduction column is the widest at 667.
    QCOMPARE(widths, (QList<int>{33, 200, 100, 100, 100, 100, 200, 100, 100, 100, 667}));
    QCOMPARE(grid->horizontalHeader()->height(), 33);
    QVERIFY(!grid->verticalHeader()->isVisible());
    // With tab key navigation off, Tab leaves the grid at once, which the tab-order test relies
    // on.
    QVERIFY(!grid->tabKeyNavigation());
}

void TestForm1::introductionsWarning()
{
    auto* check = Control<QCheckBox>(*m_form, "Check1");
    // Two rounds show the warning comes on every tick, not only the first.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(check->isChecked());
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), u"提醒"_s);
        QCOMPARE(box->text(), u"采集企业详细介绍会多花时间！"_s);
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->button(QMessageBox::Ok)->text(), u"确定"_s);
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        QVERIFY(CloseMessageBoxes());
        QVERIFY(check->isChecked()); // the message only informs

        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(!check->isChecked());
        // Processing events gives any box that would have been posted its chance to appear before
        // the check.
        QApplication::processEvents();
        QVERIFY(!QApplication::activeModalWidget()); // clearing says nothing
    }
}

void TestForm1::footerLinksOpenTheMakersSite()
{
    UrlCatcher catcher;
    // Both schemes go to the catcher, so the maker's address is caught whichever scheme it uses.
    QDesktopServices::setUrlHandler(u"https"_s, &catcher, "open");
    QDesktopServices::setUrlHandler(u"http"_s, &catcher, "open");
    // Six labels are clicked but four addresses are expected: two of them open nothing, and each
    // one that does opens the same site.
    for (const char* name : {"Label4", "Label5", "Label6", "Label7", "Label8", "Label9"})
        QTest::mouseClick(Control(*m_form, name), Qt::LeftButton);
    // The handlers are removed before any comparison, since a failing QCOMPARE returns at once and
    // would leave the local catcher registered.
    QDesktopServices::unsetUrlHandler(u"https"_s);
    QDesktopServices::unsetUrlHandler(u"http"_s);

    const QUrl site(window::kMakerAddress);
    QCOMPARE(catcher.urls, (QList<QUrl>{site, site, site, site}));
    QCOMPARE(Control<QLabel>(*m_form, "Label5")->text(), site.toString());
    QVERIFY(m_form->isVisible());
}

void TestForm1::footerLinkThatCannotBeOpenedSaysSo()
{
    // A handler without the method named: the desktop reports that it could not open it.
    UrlCatcher catcher;
    // With a slot name the catcher lacks, the desktop cannot hand the address over and warns; the
    // window must turn that failure into a message box.
    QDesktopServices::setUrlHandler(u"https"_s, &catcher, "missing");
    // The warning naming the missing slot is expected; if it never comes, the test fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u".*missing.*"_s));
    QTest::mouseClick(Control(*m_form, "Label6"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(u"https"_s);
    QMessageBox* box = WaitForMessageBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"提醒"_s);
    // The message carries the address that could not be opened, filled into its placeholder.
    QCOMPARE(box->text(), u"无法打开网址 %1,请在浏览器中打开。"_s.arg(window::kMakerAddress));
    QCOMPARE(box->buttons().size(), 1);
    QVERIFY(CloseMessageBoxes());
    QVERIFY(m_form->isVisible());
}

void TestForm1::laterActivationKeepsTheRows()
{
    CompanyRecord record;
    // The name holds markup so the last check can show it is displayed as literal text.
    record[ColSerial] = u"1"_s;
    record[ColName] = u"<b>甲</b>"_s;
    m_form->results()->appendRecord(record);
    m_form->results()->flush();
    // One row after appending and flushing; the later count must still be 1.
    QCOMPARE(m_form->results()->rowCount(), 1);

    // Coming back to the window, or closing a message box, leaves the rows in place.
    auto* check = Control<QCheckBox>(*m_form, "Check1");
    // Ticking the box opens the warning, and closing it hands activation back to the window, one
    // of the two ways back covered here.
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(WaitForMessageBox());
    QVERIFY(CloseMessageBoxes());
    // A direct ActivationChange event covers coming back to the window without a message box.
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(m_form.get(), &activation);
    QApplication::processEvents();
    QCOMPARE(m_form->results()->rowCount(), 1);
    // Cell text is shown as it is, never read as markup.
    QCOMPARE(m_form->results()->index(0, ColName).data().toString(), u"<b>甲</b>"_s);
}

// QTEST_MAIN creates the application the widgets need and runs each private slot between init and
// cleanup.
QTEST_MAIN(TestForm1)
#include "test_form1.moc"
