// The count probe as the window runs it, on the fake portal, which records the URLs the
// program requests.

#include "app/form1.h"
#include "portal/search_urls.h"
#include "workflow/run_state.h"
#include "window_test_kit.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

// What one control shows at a moment; the defaulted equality compares visibility, enabled state
// and text together, so a snapshot comparison fails if any of the three changed.
struct ControlState
{
    bool visible;
    bool enabled;
    QString text;
    bool operator==(const ControlState&) const = default;
};

// Records those three facts for the eight controls a probe can touch, keyed by object name. Two
// snapshots compare equal only when every one of them is unchanged, which is how a refused probe
// is shown to leave the window as it was.
QMap<QString, ControlState> Snapshot(const Form1& form)
{
    QMap<QString, ControlState> states;
    for (const char* name : {"Command1", "Command2", "Command3", "Text1", "Combo1", "Check1", "Label3", "ProgressBar1"}) {
        QWidget* control = Control(form, name);
        states.insert(QString::fromLatin1(name), {control->isVisible(), control->isEnabled(), TextOf(control)});
    }
    return states;
}

} // namespace

class TestWindowProbe : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void outcomes_data();
    void outcomes();
    void requestsThePortalUrl_data();
    void requestsThePortalUrl();
    void searchTooLongSaysWhy();
    void emptyKeywordShowsTheReminder();
    void editedSearchNeedsANewProbe_data();
    void editedSearchNeedsANewProbe();
    void introductionsBoxMovesTheEstimateOnly();
    void statesWhileProbingAndCloseDuringAStall();

private:
    // The window is built on this fake portal and reads through it, so the portal must outlive the
    // window; cleanup resets them in that order.
    std::unique_ptr<FakePortal> m_portal;
    std::unique_ptr<Form1> m_form;
};

// Qt Test calls this before each test function, so every test and every data row starts with a new
// portal and a new, active window and shares no state with the one before.
void TestWindowProbe::init()
{
    m_portal = std::make_unique<FakePortal>();
    m_form = std::make_unique<Form1>(*m_portal);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

// Leftover message boxes are closed first so a modal box cannot outlive its window; the window
// then goes before the portal it reads from.
void TestWindowProbe::cleanup()
{
    CloseMessageBoxes();
    m_form.reset();
    m_portal.reset();
}

// In the found rows pageLimit is the count rounded up to pages of 30 (45 gives 2, 100 gives 4,
// 100000 gives 3334). In every row that finds nothing, remaining and pageLimit keep the 45 and 2
// of the first probe.
void TestWindowProbe::outcomes_data()
{
    // What the page reader gives: null, the page; otherwise why it failed. How HTTP answers map
    // to these is test_count_probe's and test_transfer's business.
    QTest::addColumn<QString>("failure");
    // A null count text makes the fake portal serve a page with no count on it, which the window
    // reports as zero found.
    QTest::addColumn<QString>("countText"); // null: the page holds no count
    QTest::addColumn<bool>("intro");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("remaining"); // after a first probe that found 45
    QTest::addColumn<int>("pageLimit");

    QTest::newRow("45 with introductions") << QString() << u"45"_s << true << true << u"共找到45条信息!预计花费时间1分钟!"_s << 45 << 2;
    QTest::newRow("45 without") << QString() << u"45"_s << false << true << u"共找到45条信息!预计花费时间0分钟!"_s << 45 << 2;
    QTest::newRow("100 with introductions") << QString() << u"100"_s << true << true << u"共找到100条信息!预计花费时间2分钟!"_s << 100 << 4;
    QTest::newRow("100 without") << QString() << u"100"_s << false << true << u"共找到100条信息!预计花费时间1分钟!"_s << 100 << 4;
    // 100000 is above 65535, so this row fails if the count, the estimate or the page limit is
    // held in 16 bits anywhere.
    QTest::newRow("above 16 bits") << QString() << u"100000"_s << false << true << u"共找到100000条信息!预计花费时间1693分钟!"_s << 100000 << 3334;
    // A failure says why.
    QTest::newRow("404 answer, a failed probe") << u"HTTP 404"_s << u"12"_s << false << false << u"连接门户网站失败,请稍后重新检测!原因:门户网站应答 HTTP 404,不是所需的页面"_s << 45 << 2;
    QTest::newRow("none found") << QString() << u"0"_s << false << false << u"共找到0条信息!"_s << 45 << 2;
    QTest::newRow("no count on the page") << QString() << QString() << true << false << u"共找到0条信息!"_s << 45 << 2;
    // A count written with a thousands separator is not taken as a number, so the probe reports
    // nothing found rather than 1 or 1234.
    QTest::newRow("count not a number") << QString() << u"1,234"_s << false << false << u"共找到0条信息!"_s << 45 << 2;
    QTest::newRow("server failing") << u"HTTP 500"_s << u"45"_s << false << false << u"连接门户网站失败,请稍后重新检测!原因:门户网站应答 HTTP 500,不是所需的页面"_s << 45 << 2;
    QTest::newRow("no server") << u"Could not connect to server"_s << u"45"_s << false << false << u"连接门户网站失败,请稍后重新检测!原因:门户网站或代理服务器拒绝了连接,或网络不通"_s << 45 << 2;
}

void TestWindowProbe::outcomes()
{
    QFETCH(QString, failure);
    QFETCH(QString, countText);
    QFETCH(bool, intro);
    QFETCH(bool, found);
    QFETCH(QString, message);
    QFETCH(int, remaining);
    QFETCH(int, pageLimit);

    Form1& form = *m_form;
    auto* command1 = Control<QPushButton>(form, "Command1");
    auto* command2 = Control<QPushButton>(form, "Command2");
    auto* label3 = Control<QLabel>(form, "Label3");
    auto* bar = Control<QProgressBar>(form, "ProgressBar1");

    // A first probe that finds companies: its state must survive a probe that does not.
    m_portal->setCountText(u"45"_s);
    QVERIFY(Probe(form, u"pump"_s));
    QCOMPARE(label3->text(), u"共找到45条信息!预计花费时间0分钟!"_s);
    QVERIFY(command2->isVisible());

    // The count text is always replaced, even with null; a failure is set only when the row names
    // one, so the successful rows read a normal page.
    m_portal->setCountText(countText);
    if (!failure.isNull())
        m_portal->setFailing(failure);
    Control<QCheckBox>(form, "Check1")->setChecked(intro);

    // Every value the bar takes lies inside its range.
    QList<QString> outOfRange;
    // Connected with this test object as context. The bar belongs to the window, so the connection
    // goes when cleanup destroys the window.
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
        if (value < bar->minimum() || value > bar->maximum())
            outOfRange.append(QString::number(value));
    });
    // Taken before the probe, so the check below proves the new message did not move the label.
    const QPoint labelCorner = label3->pos();
    QVERIFY(Probe(form, u"pump"_s));

    QCOMPARE(label3->text(), message);
    QVERIFY(label3->isVisible());
    QCOMPARE(label3->pos(), labelCorner);
    // A label at its size hint shows its whole text; a long failure reason would otherwise be
    // clipped.
    QCOMPARE(label3->size(), label3->sizeHint()); // the whole message shows
    QCOMPARE(command1->text(), u"重新检测"_s);
    QVERIFY(command1->isEnabled());
    QCOMPARE(command2->isVisible(), found);
    QVERIFY(command2->isEnabled());
    if (found)
        QCOMPARE(command2->text(), u"开始采集"_s);
    for (const char* name : {"Text1", "Combo1", "Check1"})
        QVERIFY2(Control(form, name)->isEnabled(), name);
    QVERIFY(!bar->isVisible());
    QVERIFY(!Control(form, "Command3")->isVisible());
    QCOMPARE(outOfRange, QList<QString>());
    // A probe that finds nothing must not overwrite the state of the first probe, and keepRunning
    // must still be set afterwards, so a later run can start.
    QCOMPARE(form.runState().remainingCount.load(), remaining);
    QCOMPARE(form.runState().pageLimit.load(), pageLimit);
    QVERIFY(form.runState().keepRunning.load());
}

void TestWindowProbe::requestsThePortalUrl_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("expectedPath");

    // Expected paths are compared literally here and also against BuildProbeUrl below. Only the
    // list entry 所有地区 gives the short path with no province segments.
    QTest::newRow("all regions") << u"手机"_s << u"所有地区"_s << u"/company/k-%CA%D6%BB%FA_n-y.html"_s;
    // A keyword of blanks still sends a request; it shows up as an empty k- segment.
    QTest::newRow("blanks only still probe") << u"   "_s << u"所有地区"_s << u"/company/k-_n-y.html"_s;
    QTest::newRow("region from the list") << u"a b"_s << u"浙江"_s
                                          << u"/company/k-a+b_filt-y_isCreditFlag-false_onlineStatus-all_pageSize-30_province-%D5%E3%BD%AD_showProvince-%D5%E3%BD%AD_townId-0_n-y.html"_s;
    // The leading blank keeps findText from matching a list entry, so the region is typed as edit
    // text and is encoded into the province segments like any other region.
    QTest::newRow("typed region") << u"pump"_s << u" 所有地区"_s
                                  << u"/company/k-pump_filt-y_isCreditFlag-false_onlineStatus-all_pageSize-30_province-%CB%F9%D3%D0%B5%D8%C7%F8_showProvince-%CB%F9%D3%D0%B5%D8%C7%F8_townId-0_n-y.html"_s;
}

void TestWindowProbe::requestsThePortalUrl()
{
    QFETCH(QString, keyword);
    QFETCH(QString, region);
    QFETCH(QString, expectedPath);

    m_portal->setCountText(u"3"_s);
    auto* combo = Control<QComboBox>(*m_form, "Combo1");
    // findText gives -1 for text not in the list; that text is then typed into the combo's edit
    // field instead.
    const int listed = combo->findText(region);
    if (listed >= 0)
        combo->setCurrentIndex(listed);
    else
        combo->setEditText(region);
    QVERIFY(Probe(*m_form, keyword));

    const QStringList requests = m_portal->requests();
    // One probe sends exactly one request: the first result page, on the search host.
    QCOMPARE(requests.size(), 1);
    QVERIFY(requests.at(0).startsWith(u"http://"_s + QString::fromLatin1(kSearchHost) + u'/'));
    QCOMPARE(QString::fromLatin1(PathOf(requests.at(0))), expectedPath);
    QCOMPARE(requests.at(0), BuildProbeUrl(keyword, region));
    QVERIFY(Control(*m_form, "Command2")->isVisible());
}

// A keyword pasted in that no URL can carry: nothing is asked of the portal, and the status
// line says why, as for any probe that fails.
void TestWindowProbe::searchTooLongSaysWhy()
{
    m_portal->setCountText(u"45"_s);
    // A keyword as long as kLongestUrl on its own leaves no room for the rest of the URL, so the
    // window must refuse before sending anything.
    QVERIFY(Probe(*m_form, QString(kLongestUrl, u'a')));
    auto* label3 = Control<QLabel>(*m_form, "Label3");
    QCOMPARE(label3->text(), u"无法发出检测请求!原因:关键词或地区过长,网址超出了长度上限"_s);
    QCOMPARE(label3->size(), label3->sizeHint());
    QCOMPARE(m_portal->requestCount(), 0);
    QVERIFY(!Control(*m_form, "Command2")->isVisible());
    QCOMPARE(TextOf(Control(*m_form, "Command1")), u"重新检测"_s);
    QVERIFY(Control(*m_form, "Text1")->isEnabled());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestWindowProbe::editedSearchNeedsANewProbe_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("edited");
    QTest::newRow("keyword emptied") << u"Text1"_s << QString();
    QTest::newRow("another keyword") << u"Text1"_s << u"valve"_s;
    QTest::newRow("another region picked") << u"Combo1"_s << u"浙江"_s;
    QTest::newRow("region typed") << u"Combo1"_s << u"江"_s;
}

// The count belongs to the search that was probed: once the keyword or region says something
// else, the start button goes, and only a probe brings it back.
void TestWindowProbe::editedSearchNeedsANewProbe()
{
    QFETCH(QString, control);
    QFETCH(QString, edited);
    Form1& form = *m_form;
    m_portal->setCountText(u"45"_s);
    // Two result pages of 30 and 15 companies, matching the count of 45.
    m_portal->setPages({Companies(u"a"_s, 30), Companies(u"b"_s, 15)});
    QVERIFY(Probe(form, u"pump"_s));
    auto* command2 = Control(form, "Command2");
    QVERIFY(command2->isVisible());
    auto setText = [&](const QString& text) {
        if (control == u"Text1"_s)
            Control<QLineEdit>(form, "Text1")->setText(text);
        else
            Control<QComboBox>(form, "Combo1")->setEditText(text);
    };
    setText(edited);
    QVERIFY(!command2->isVisible());
    QCOMPARE(TextOf(Control(form, "Command1")), u"检测"_s);
    QVERIFY(!Control(form, "Label3")->isVisible());
    QVERIFY(Control(form, "Text1")->isEnabled());
    // Back to the probed text: still a new probe first.
    setText(control == u"Text1"_s ? u"pump"_s : u"所有地区"_s);
    QVERIFY(!command2->isVisible());
    const int requests = m_portal->requestCount();
    // Return in the keyword field starts a probe, which sends exactly one more request.
    QTest::keyClick(Control<QLineEdit>(form, "Text1"), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(command2->isVisible(), 30000);
    QCOMPARE(m_portal->requestCount(), requests + 1);
}

void TestWindowProbe::introductionsBoxMovesTheEstimateOnly()
{
    Form1& form = *m_form;
    m_portal->setCountText(u"450"_s);
    QVERIFY(Probe(form, u"pump"_s));
    auto* status = Control<QLabel>(form, "Label3");
    QCOMPARE(status->text(), u"共找到450条信息!预计花费时间7分钟!"_s);
    auto* check1 = Control<QCheckBox>(form, "Check1");
    // Clicks near the left edge at mid-height, on the box's indicator rather than its label text.
    QTest::mouseClick(check1, Qt::LeftButton, {}, QPoint(5, check1->height() / 2));
    QVERIFY(CloseMessageBoxes()); // the introductions reminder
    QCOMPARE(status->text(), u"共找到450条信息!预计花费时间10分钟!"_s);
    QVERIFY(Control(form, "Command2")->isVisible());
    QTest::mouseClick(check1, Qt::LeftButton, {}, QPoint(5, check1->height() / 2));
    QCOMPARE(status->text(), u"共找到450条信息!预计花费时间7分钟!"_s);
}

void TestWindowProbe::emptyKeywordShowsTheReminder()
{
    Form1& form = *m_form;
    const auto before = Snapshot(form);
    // An empty keyword raises the reminder box instead of sending a request. The window must look
    // the same while the box is open and after it is closed.
    QVERIFY(Probe(form, QString()));
    QMessageBox* box = WaitForMessageBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"提醒"_s);
    QCOMPARE(box->text(), u"请输入需要检测的关键词！"_s);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(Snapshot(form), before);
    QVERIFY(CloseMessageBoxes());
    QCOMPARE(Snapshot(form), before);
    QCOMPARE(m_portal->requestCount(), 0);
}

void TestWindowProbe::statesWhileProbingAndCloseDuringAStall()
{
    Form1& form = *m_form;
    m_portal->setCountText(u"45"_s);
    QVERIFY(Probe(form, u"pump"_s));
    m_portal->clearRequests();

    // The first result page of pump is held unanswered, so the second probe stays in progress
    // while the checks below run.
    m_portal->setStalledPath(FakePortal::ResultPagePath("pump", 1));
    QTest::mouseClick(Control(form, "Command1"), Qt::LeftButton);
    // Waiting for the request itself, rather than for a fixed time, means the window is surely
    // mid-probe when its controls are checked.
    QTRY_VERIFY_WITH_TIMEOUT(m_portal->hasRequested(FakePortal::ResultPagePath("pump", 1)), 20000);

    for (const char* name : {"Command1", "Text1", "Combo1", "Check1"})
        QVERIFY2(!Control(form, name)->isEnabled(), name);
    // The start button from the first probe stays in view but cannot start a run now.
    QVERIFY(Control(form, "Command2")->isVisible());
    QVERIFY(!Control(form, "Command2")->isEnabled());
    QCOMPARE(Control<QLabel>(form, "Label3")->text(), u"正在收集本关键词存在的企业数量..."_s);
    QVERIFY(Control(form, "Label3")->isVisible());
    QVERIFY(Control(form, "ProgressBar1")->isVisible());

    // Closing does not wait for the stalled answer.
    QElapsedTimer closing;
    closing.start();
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    // The close must return in under a quarter of the stall time, well before the stalled answer
    // would arrive.
    QVERIFY2(closing.elapsed() < FakePortal::kStallMs / 4, "the close returned long before the stall ends");
    // Closing clears keepRunning, so the probe stops instead of acting on the late answer.
    QCOMPARE(form.runState().keepRunning.load(), false);
    // Any queued events from the cut-short probe are run here; none of them may show the window
    // again.
    QApplication::processEvents();
    QVERIFY(!form.isVisible());
}

QTEST_MAIN(TestWindowProbe)
#include "test_window_probe.moc"
