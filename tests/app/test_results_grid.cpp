// The results grid: its model under the model checker, batching of many rows, the fixed column.

#include "app/results_model.h"
#include "app/results_view.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace Qt::StringLiterals;

namespace {

// Builds a row whose serial column holds the number and whose other columns hold text made of
// serial and column index, so Record(3) puts 公司3-10 in column 10 and any cell can be predicted.
CompanyRecord Record(int serial)
{
    CompanyRecord record;
    record[ColSerial] = QString::number(serial);
    for (int column = 1; column < ColumnCount; ++column)
        record[column] = u"公司%1-%2"_s.arg(serial).arg(column);
    return record;
}

} // namespace

class TestResultsGrid : public QObject
{
    Q_OBJECT

private slots:
    void modelPassesTheChecker();
    void rowsQueuedTogetherArriveInOneBatch();
    void manyRows();
    void fixedColumnStaysWhileScrollingSideways();
    void marksTellWhatFailed();
};

// A page that could not be fetched and one that was read but not understood say different things.
void TestResultsGrid::marksTellWhatFailed()
{
    // Failure flags combine with |, and each flag adds its own line, joined by newlines;
    // FailedNothing yields an empty text whatever the page number.
    QCOMPARE(FailureText({FailedResultPage, 2}), u"第 2 页企业列表读取失败"_s);
    QCOMPARE(FailureText({FailedResultList, 3}), u"第 3 页企业列表无法识别"_s);
    QCOMPARE(FailureText({FailedIntroductionPage | FailedContactPage, 1}), u"公司介绍页面读取失败\n联系方式页面读取失败"_s);
    QVERIFY(FailureText({FailedNothing, 1}).isEmpty());
}

void TestResultsGrid::modelPassesTheChecker()
{
    ResultsModel model;
    // From here to the end of the test the tester checks every signal and structural change of the
    // model, so the appends and clears below also test the model's bookkeeping.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.columnCount(), 11);
    QCOMPARE(model.headerData(10, Qt::Horizontal).toString(), u"公司介绍"_s);

    model.appendRecord(Record(1));
    // recordCount counts a queued record at once, while rowCount changes only when the event loop
    // delivers the queue, which QTRY_COMPARE lets run.
    QCOMPARE(model.rowCount(), 0); // queued
    QCOMPARE(model.recordCount(), 1);
    QTRY_COMPARE(model.rowCount(), 1);
    model.appendRecords({Record(2), Record(3)});
    // flush delivers the queue immediately, so the next line needs no wait.
    model.flush();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(2, ColSerial).data().toString(), u"3"_s);
    QCOMPARE(model.index(2, ColIntroduction).data().toString(), u"公司3-10"_s);
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    QCOMPARE(model.records().size(), 3);
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.recordCount(), 0);
    // A second clear on an already empty model must also satisfy the tester.
    model.clear();
}

void TestResultsGrid::rowsQueuedTogetherArriveInOneBatch()
{
    ResultsModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (int serial = 1; serial <= 500; ++serial)
        model.appendRecord(Record(serial));
    QTRY_COMPARE(model.rowCount(), 500);
    // All 500 appends happen in one event-loop turn, so they must come out as a single
    // rowsInserted; its arguments are parent, first and last, here 0 and 499.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 499);
}

void TestResultsGrid::manyRows()
{
    ResultsModel model;
    ResultsView view(&model);
    view.resize(964, 438);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Rows arrive a few at a time, as a long run reports them.
    for (int serial = 1; serial <= 40000; ++serial) {
        model.appendRecord(Record(serial));
        // The event loop runs every 50 rows, so the 40000 rows reach the view in many separate
        // batches.
        if (serial % 50 == 0)
            QCoreApplication::processEvents();
    }
    QTRY_COMPARE(model.rowCount(), 40000);
    view.scrollToBottom();
    QCoreApplication::processEvents();
    const QModelIndex last = model.index(39999, 1);
    // After scrolling to the bottom, the last row must fall inside the viewport, which only holds
    // if the view's scroll range counts every batch.
    QVERIFY(view.viewport()->rect().intersects(view.visualRect(last)));
    model.clear();
    // The frozen column's view must see the clear too, not keep stale rows.
    QCOMPARE(view.frozenColumnView()->model()->rowCount(), 0);
}

void TestResultsGrid::fixedColumnStaysWhileScrollingSideways()
{
    ResultsModel model;
    ResultsView view(&model);
    view.resize(400, 200);
    // Ten columns of 200 in a 400-wide view give a horizontal scroll range, so column 0 can be
    // scrolled out of the grid.
    for (int column = 0; column < 11; ++column)
        view.setColumnWidth(column, column == 0 ? 33 : 200);
    view.setHeaderHeight(33);
    for (int serial = 1; serial <= 30; ++serial)
        model.appendRecord(Record(serial));
    model.flush();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QTableView* fixed = view.frozenColumnView();
    QVERIFY(fixed->isVisible());
    QCOMPARE(fixed->columnWidth(0), 33);
    for (int column = 1; column < 11; ++column)
        QVERIFY(fixed->isColumnHidden(column));
    // The fixed view's header must match the grid's 33-pixel header so the two line up.
    QCOMPARE(fixed->horizontalHeader()->height(), 33);

    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    // A right edge below zero means column 0 lies wholly left of the grid's viewport.
    QVERIFY(view.visualRect(model.index(0, 0)).right() < 0); // column 0 of the grid scrolled away ...
    QCOMPARE(fixed->visualRect(model.index(0, 0)).left(), 0); // ... and still shown at the left edge
    // The fixed view sits just inside the grid's frame, at its left edge.
    QCOMPARE(fixed->geometry().left(), view.frameWidth());

    QCOMPARE(fixed->rowHeight(0), view.rowHeight(0));
    // Rows must be sized to one line of text, under twice the font height.
    QVERIFY(view.rowHeight(0) < 2 * view.fontMetrics().height()); // a line of text, not a roomy default
    view.verticalScrollBar()->setValue(10);
    QCoreApplication::processEvents();
    QCOMPARE(fixed->verticalScrollBar()->value(), 10); // the rows stay side by side

    // Column 0 follows a width change of the grid's column 0.
    view.setColumnWidth(0, 50);
    // Widening column 0 to 50 in the grid widens both the fixed view's column and the fixed view
    // itself to 50.
    QCOMPARE(fixed->columnWidth(0), 50);
    QCOMPARE(fixed->width(), 50);
}

QTEST_MAIN(TestResultsGrid)
#include "test_results_grid.moc"
