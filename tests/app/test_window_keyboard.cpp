// Keyboard, focus and the run as it goes: Enter probes, the focus follows the work and never
// hides on the grid, a late click after a run is ignored, the bar counts companies, and the grid
// keeps the newest row in view.

#include "app/results_model.h"
#include "app/results_view.h"
#include "window_test_kit.h"

#include <QScrollBar>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

// The named control that holds the focus, or the window's name when it holds it itself.
QString FocusName()
{
    QWidget* focus = QApplication::focusWidget();
    // The editable combo box hands its focus to its line edit.
    while (focus && focus->objectName().isEmpty())
        focus = focus->parentWidget();
    return focus ? focus->objectName() : QString();
}

} // namespace

class TestWindowKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enterActsAsCommand1_data();
    void enterActsAsCommand1();
    void focusAfterAProbe_data();
    void focusAfterAProbe();
    void enterOnTheStartButton_data();
    void enterOnTheStartButton();
    void focusNeverHidesOnTheGrid();
    void lateClickAfterARunIsIgnored();
    void barCountsCompaniesDuringARunOnly();
    void gridKeepsTheNewestRowInView();

private:
    std::unique_ptr<FakePortal> m_portal;
    std::unique_ptr<Form1> m_form;
    QStringList m_focusSeen;
};

void TestWindowKeyboard::init()
{
    m_portal = std::make_unique<FakePortal>();
    m_portal->setCountText(u"45"_s);
    m_portal->setPages({Companies(u"a"_s, 3), Companies(u"b"_s, 2)});
    m_form = std::make_unique<Form1>(*m_portal);
    m_form->setLateClickGuardMs(0);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_focusSeen.clear();
    connect(qApp, &QApplication::focusChanged, this, [this] { m_focusSeen.append(FocusName()); });
}

void TestWindowKeyboard::cleanup()
{
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    CloseMessageBoxes();
    m_form.reset();
    m_portal.reset();
}

void TestWindowKeyboard::enterActsAsCommand1_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("keyword box") << u"Text1"_s;
    QTest::newRow("region box") << u"Combo1"_s;
}

void TestWindowKeyboard::enterActsAsCommand1()
{
    QFETCH(QString, box);
    Form1& form = *m_form;
    QWidget* target = Control(form, box.toLatin1().constData());
    if (auto* combo = qobject_cast<QComboBox*>(target))
        target = combo->lineEdit();

    // Empty keyword: the same reminder as a click.
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Return);
    QMessageBox* box1 = WaitForMessageBox();
    QVERIFY(box1);
    QCOMPARE(box1->text(), u"请输入需要检测的关键词！"_s);
    QVERIFY(CloseMessageBoxes());
    QCOMPARE(m_portal->requestCount(), 0);

    Control<QLineEdit>(form, "Text1")->setText(u"pump"_s);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Enter); // the keypad's Enter too
    QTRY_VERIFY(Control(form, "Command2")->isVisible());
    QCOMPARE(m_portal->requestCount(), 1);
    QCOMPARE(TextOf(Control(form, "Label3")), u"共找到45条信息!预计花费时间0分钟!"_s);

    // During a run the boxes are disabled and Enter never reaches Command1, the cancel button.
    m_portal->setStalledPath(Companies(u"a"_s, 3).at(0).contactPath());
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QTRY_VERIFY(m_portal->hasRequested(Companies(u"a"_s, 3).at(0).contactPath()));
    QTest::keyClick(target, Qt::Key_Return);
    QCOMPARE(TextOf(Control(form, "Command1")), u"取消"_s);
    m_portal->cancel();
}

void TestWindowKeyboard::enterOnTheStartButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

// The probe leaves the focus on "开始采集": the key that starts the run from there is any of the
// three; one press starts one run, and a held key starts nothing more.
void TestWindowKeyboard::enterOnTheStartButton()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Form1& form = *m_form;
    QVERIFY(Probe(form, u"pump"_s));
    QCOMPARE(FocusName(), u"Command2"_s);
    m_portal->clearRequests();
    QTest::keyClick(Control(form, "Command2"), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(TextOf(Control(form, "Command1")), u"检测"_s);
    QCOMPARE(form.results()->recordCount(), 5);
    QCOMPARE(m_portal->requests().count(m_portal->requests().value(0)), 1); // one run
    QCOMPARE(TextOf(Control(form, "Label3")), u"采集完成,共采集到企业数:5"_s);

    // With a modifier it is another key, and a disabled or hidden start button takes none.
    QVERIFY(Probe(form, u"pump"_s));
    m_portal->clearRequests();
    QTest::keyClick(Control(form, "Command2"), Qt::Key_Return, Qt::ControlModifier);
    QTest::qWait(50);
    QCOMPARE(m_portal->requestCount(), 0);
}

void TestWindowKeyboard::focusAfterAProbe_data()
{
    QTest::addColumn<QString>("countText");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("focus");
    QTest::newRow("found") << u"45"_s << QString() << u"Command2"_s;
    QTest::newRow("none found") << u"0"_s << QString() << u"Text1"_s;
    QTest::newRow("failed") << u"45"_s << u"HTTP 500"_s << u"Text1"_s;
}

void TestWindowKeyboard::focusAfterAProbe()
{
    QFETCH(QString, countText);
    QFETCH(QString, failure);
    QFETCH(QString, focus);
    m_portal->setCountText(countText);
    if (!failure.isEmpty())
        m_portal->setFailing(failure);
    QVERIFY(Probe(*m_form, u"pump"_s));
    QCOMPARE(FocusName(), focus);
    QVERIFY2(!m_focusSeen.contains(u"MSFlexGrid1"_s), qPrintable(m_focusSeen.join(u',')));
}

void TestWindowKeyboard::focusNeverHidesOnTheGrid()
{
    Form1& form = *m_form;
    // Enter in the keyword box disables it at once; then a run, a cancel, a probe, a full run.
    Control<QLineEdit>(form, "Text1")->setText(u"pump"_s);
    Control(form, "Text1")->setFocus();
    QTest::keyClick(Control(form, "Text1"), Qt::Key_Return);
    QTRY_VERIFY(Control(form, "Command2")->isVisible());
    const QByteArray stalled = Companies(u"a"_s, 3).at(1).contactPath();
    m_portal->setStalledPath(stalled);
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QCOMPARE(FocusName(), u"Command1"_s); // the cancel button, the one control left
    QTRY_VERIFY(m_portal->hasRequested(stalled));
    QTest::mouseClick(Control(form, "Command1"), Qt::LeftButton);
    QTRY_VERIFY(Control(form, "Command1")->isEnabled());
    QCOMPARE(FocusName(), u"Command1"_s);
    m_portal->setStalledPath({});
    QVERIFY(Probe(form, u"pump"_s));
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QTRY_COMPARE(TextOf(Control(form, "Command1")), u"检测"_s);
    QCOMPARE(FocusName(), u"Command1"_s);
    QVERIFY2(!m_focusSeen.contains(u"MSFlexGrid1"_s), qPrintable(m_focusSeen.join(u',')));
}

void TestWindowKeyboard::lateClickAfterARunIsIgnored()
{
    Form1& form = *m_form;
    auto* command1 = Control<QPushButton>(form, "Command1");
    QVERIFY(Probe(form, u"pump"_s));
    // Long enough that no test machine gets past it; the guard's length is not what is tested.
    form.setLateClickGuardMs(3600 * 1000);
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QTRY_COMPARE(command1->text(), u"检测"_s);
    const int requests = m_portal->requestCount();
    const QString status = TextOf(Control(form, "Label3"));

    // Meant for the cancel button that has just gone: nothing happens.
    QTest::mouseClick(command1, Qt::LeftButton);
    Control<QLineEdit>(form, "Text1")->setEnabled(true);
    QTest::keyClick(Control(form, "Text1"), Qt::Key_Return);
    QApplication::processEvents();
    QCOMPARE(m_portal->requestCount(), requests);
    QCOMPARE(command1->text(), u"检测"_s);
    QVERIFY(command1->isEnabled());
    QCOMPARE(TextOf(Control(form, "Label3")), status);

    // Once the interval has passed, a click probes again.
    form.setLateClickGuardMs(0);
    QTest::mouseClick(command1, Qt::LeftButton);
    QTRY_VERIFY(m_portal->requestCount() > requests);
}

void TestWindowKeyboard::barCountsCompaniesDuringARunOnly()
{
    Form1& form = *m_form;
    auto* bar = Control<QProgressBar>(form, "ProgressBar1");
    auto* command1 = Control<QPushButton>(form, "Command1");
    QVERIFY(Probe(form, u"pump"_s));
    QVERIFY(!bar->isTextVisible());

    // Held at page b's first company: three rows so far.
    const QByteArray stalled = Companies(u"b"_s, 2).at(0).contactPath();
    m_portal->setStalledPath(stalled);
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QTRY_VERIFY(m_portal->hasRequested(stalled));
    // Page b's step is the last report before the stalled page: once the bar shows it, the
    // rows queued before it are in the grid too.
    QTRY_COMPARE(bar->value(), 1 + 2 + 3);
    QCOMPARE(form.results()->recordCount(), 3);
    QVERIFY(bar->isTextVisible());
    QCOMPARE(bar->text(), u"3/45"_s); // companies against the probe's count, not the value
    QTest::mouseClick(command1, Qt::LeftButton);
    QTRY_VERIFY(command1->isEnabled());
    QVERIFY(!bar->isTextVisible());

    // A run to its end keeps the bar with its final count.
    m_portal->setStalledPath({});
    QVERIFY(Probe(form, u"pump"_s));
    QVERIFY(!bar->isTextVisible()); // nor during a probe
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QTRY_COMPARE(command1->text(), u"检测"_s);
    QVERIFY(bar->isVisible());
    QVERIFY(bar->isTextVisible());
    QCOMPARE(bar->text(), u"%1/45"_s.arg(form.results()->recordCount()));
    // The next probe takes the bar back as a busy bar, without the count.
    QVERIFY(Probe(form, u"pump"_s));
    QVERIFY(!bar->isTextVisible());
}

void TestWindowKeyboard::gridKeepsTheNewestRowInView()
{
    auto* grid = Control<ResultsView>(*m_form, "MSFlexGrid1");
    ResultsModel* rows = m_form->results();
    auto add = [rows](int count) {
        for (int i = 0; i < count; ++i) {
            CompanyRecord record;
            record[ColSerial] = QString::number(rows->recordCount() + 1);
            rows->appendRecord(record);
        }
        rows->flush();
        QTest::qWait(20); // the view lays itself out, then follows
    };
    QScrollBar* scroll = grid->verticalScrollBar();
    grid->setFollowNewRows(true);
    add(200);
    QVERIFY(scroll->maximum() > 0);
    QTRY_COMPARE(scroll->value(), scroll->maximum());
    const int full = scroll->maximum();
    add(5);
    QTRY_COMPARE(scroll->value(), scroll->maximum());
    QVERIFY(scroll->maximum() > full);
    // A larger window shows more rows; the view still follows.
    m_form->resize(m_form->size() + QSize(200, 150));
    QTest::qWait(20);
    add(5);
    QTRY_COMPARE(scroll->value(), scroll->maximum());
    QCOMPARE(grid->frozenColumnView()->verticalScrollBar()->value(), scroll->value());

    // Scrolled away by the user: left where they are.
    scroll->setValue(10);
    add(5);
    QCOMPARE(scroll->value(), 10);
    // Back at the bottom: followed again.
    scroll->setValue(scroll->maximum());
    add(5);
    QTRY_COMPARE(scroll->value(), scroll->maximum());
    // Not following (no run): the view stays.
    grid->setFollowNewRows(false);
    scroll->setValue(0);
    scroll->setValue(scroll->maximum());
    const int before = scroll->value();
    add(5);
    QCOMPARE(scroll->value(), before);
}

QTEST_MAIN(TestWindowKeyboard)
#include "test_window_keyboard.moc"
