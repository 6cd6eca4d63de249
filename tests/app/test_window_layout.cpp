// Room for the data: every status line readable beside its neighbours, the window's layout at
// its default size and larger, and a serial column as wide as its numbers. CTest runs this
// program twice, the second time at QT_SCALE_FACTOR=1.25.

#include "app/auto_size_label.h"
#include "app/results_model.h"
#include "app/results_view.h"
#include "app/window_texts.h"
#include "journal/journal_texts.h"
#include "workflow/failure_reason.h"
#include "workflow/status_lines.h"
#include "workflow/texts.h"
#include "window_test_kit.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLayout>
#include <QScreen>
#include <QSpinBox>
#include <QToolTip>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

class TestWindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statusLinesFit_data();
    void statusLinesFit();
    void defaultAndLargerLayout_data();
    void defaultAndLargerLayout();
    void maximizedGridFillsTheScreen();
    void serialColumnFitsItsLargestNumber();
    void connectionsTipStaysOnScreen();
    void gridFrameHasFourLines();

private:
    FakePortal m_pages;
    std::unique_ptr<Form1> m_form;
};

void TestWindowLayout::init()
{
    m_form = std::make_unique<Form1>(m_pages);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestWindowLayout::cleanup()
{
    CloseMessageBoxes();
    m_form.reset();
}

void TestWindowLayout::statusLinesFit_data()
{
    QTest::addColumn<QString>("text");
    // The widest each kind gets: 5-digit counts, the most minutes a 16-bit count gives, failures.
    const int most = 32767;
    QTest::newRow("probing") << QString(u"正在收集本关键词存在的企业数量..."_s);
    QTest::newRow("found") << ProbeFoundLine(most, EstimateMinutes(most, true));
    QTest::newRow("none found") << texts::kNoneFound;
    QTest::newRow("probe failed") << texts::kProbeFailed;
    for (const TransferError kind : {TransferError::Refused, TransferError::ProxyFailed, TransferError::HttpStatus})
        QTest::addRow("probe failed, reason %d", int(kind))
            << window::kProbeFailedWithReason.arg(texts::kProbeFailed, FailureReason(kind, 503));
    QTest::newRow("start, introductions") << RunStartLine(most, true);
    QTest::newRow("start, none") << RunStartLine(most, false);
    QTest::newRow("company") << RunCompanyLine(most - 1, true);
    QTest::newRow("company, failures") << RunCompanyLine(most - 1, true, 12345);
    QTest::newRow("company, negative") << RunCompanyLine(-12345, true, 32767);
    QTest::newRow("completion") << RunCompletionLine(most, 0);
    QTest::newRow("completion, failures") << RunCompletionLine(most, 32767);
    QTest::newRow("retrying") << texts::kRetryProgress.arg(most);
    QTest::newRow("retried") << texts::kRetryDone.arg(most).arg(most);
}

void TestWindowLayout::statusLinesFit()
{
    QFETCH(QString, text);
    Form1& form = *m_form;
    // The scaled run must really draw at its scale.
    if (const QByteArray scale = qgetenv("QT_SCALE_FACTOR"); !scale.isEmpty())
        QCOMPARE(form.devicePixelRatioF(), scale.toDouble());
    auto* label = Control<AutoSizeLabel>(form, "Label3");
    label->show();
    // Crowded (the export button and the bar up, as during a later run) and alone in its row, in
    // the default window and a wide one.
    for (const bool crowded : {true, false}) {
        for (const int width : {Form1::DefaultSize().width(), 1500}) {
            form.resize(width, form.height());
            QTRY_COMPARE(form.width(), width);
            for (const char* name : {"Command3", "ProgressBar1", "Command2"})
                Control(form, name)->setVisible(crowded);
            label->setCaption(text);
            QCOMPARE(label->text(), text);
            const QString where = u"%1, %2 px"_s.arg(crowded ? u"crowded"_s : u"alone"_s).arg(width);

            // The whole text is drawn inside the label...
            const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                                   Qt::TextWordWrap | int(label->alignment()), text);
            QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
                     qPrintable(u"%1: needs %2x%3, has %4x%5"_s.arg(where)
                                    .arg(needed.width())
                                    .arg(needed.height())
                                    .arg(label->width())
                                    .arg(label->height())));
            // ...which lies inside the window and under no other control, the grid included...
            const QRect area = label->geometry();
            QVERIFY2(form.rect().contains(area), qPrintable(where));
            for (QWidget* other : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other == label || !other->isVisible())
                    continue;
                QVERIFY2(!other->geometry().intersects(area),
                         qPrintable(u"%1: %2 covers the status line"_s.arg(where, other->objectName())));
            }
            // ...and wraps only where its room ends.
            if (!crowded)
                QVERIFY2(area.height() < 2 * label->fontMetrics().height(), qPrintable(where));
        }
    }
}

void TestWindowLayout::defaultAndLargerLayout_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("default") << Form1::DefaultSize();
    QTest::newRow("larger") << QSize(1400, 900);
}

void TestWindowLayout::defaultAndLargerLayout()
{
    QFETCH(QSize, size);
    Form1& form = *m_form;
    form.resize(size);
    QTRY_COMPARE(form.size(), size);
    const QSize extra = size - Form1::DefaultSize();

    // The grid takes the extra room; at the default size it stands where the table puts it.
    QCOMPARE(Control(form, "MSFlexGrid1")->geometry(),
             QRect(window::Px(180), window::Px(1590), window::Px(14460) + extra.width(), window::Px(6570) + extra.height()));
    // The search frame and the bar widen with it; the other controls above the grid stay.
    QCOMPARE(Control(form, "Frame1")->geometry(),
             QRect(window::Px(210), window::Px(120), window::Px(14370) + extra.width(), window::Px(825)));
    QCOMPARE(Control(form, "ProgressBar1")->geometry(),
             QRect(window::Px(5010), window::Px(1125), window::Px(9600) + extra.width(), window::Px(285)));
    QCOMPARE(Control(form, "exportNotice")->geometry(), Control(form, "ProgressBar1")->geometry());
    QCOMPARE(Control(form, "Command3")->pos(), QPoint(window::Px(3525), window::Px(1035)));
    QCOMPARE(Control(form, "Label3")->pos(), QPoint(window::Px(225), window::Px(1185)));
    // The footer keeps its distance from the bottom.
    const QList<QPair<const char*, QPoint>> footer = {
        {"Label4", {225, 8190}}, {"Label5", {225, 8430}}, {"Label6", {3345, 8295}},
        {"Label7", {7185, 8295}}, {"Label8", {9930, 8280}}, {"Label9", {12990, 8265}}};
    for (const auto& [name, twips] : footer)
        QCOMPARE(Control(form, name)->pos(), QPoint(window::Px(twips.x()), window::Px(twips.y()) + extra.height()));
    // The run column stands right of the frame and the grid, clear of both, inside the window,
    // the number of connections at its top beside its caption.
    QWidget* column = Control(form, "RunControls");
    const QRect columnArea = column->geometry();
    QVERIFY(form.rect().contains(columnArea));
    for (const char* neighbour : {"Frame1", "MSFlexGrid1", "ProgressBar1"})
        QVERIFY2(!Control(form, neighbour)->geometry().intersects(columnArea), neighbour);
    const QRect spin = Control(form, "Connections")->geometry();
    const QRect caption = Control(form, "ConnectionsLabel")->geometry();
    QVERIFY(column->rect().contains(spin) && column->rect().contains(caption));
    QVERIFY(caption.right() < spin.left());
    QVERIFY(spin.top() < window::Px(825));
    // Every button of the column, shown or not yet, has room for its whole caption.
    const int room = column->contentsRect().width() - column->layout()->contentsMargins().left()
                     - column->layout()->contentsMargins().right();
    for (QAbstractButton* button : column->findChildren<QAbstractButton*>())
        QVERIFY2(button->sizeHint().width() <= room, qPrintable(button->text()));
}

void TestWindowLayout::maximizedGridFillsTheScreen()
{
    Form1& form = *m_form;
    const QSize screen = form.screen()->availableGeometry().size();
    if (screen.width() < Form1::DefaultSize().width() + 100 || screen.height() < Form1::DefaultSize().height() + 100)
        QSKIP("the screen is not larger than the window");
    form.showMaximized();
    QTRY_VERIFY(form.width() >= screen.width() - 20 && form.height() >= screen.height() - 60);
    QWidget* grid = Control(form, "MSFlexGrid1");
    const QSize extra = form.size() - Form1::DefaultSize();
    QCOMPARE(grid->geometry().bottomRight(), QPoint(window::Px(180) + window::Px(14460) - 1 + extra.width(),
                                                   window::Px(1590) + window::Px(6570) - 1 + extra.height()));
    QVERIFY(Control(form, "Label5")->geometry().bottom() < form.height());
}

void TestWindowLayout::serialColumnFitsItsLargestNumber()
{
    Form1& form = *m_form;
    auto* grid = Control<ResultsView>(form, "MSFlexGrid1");
    const int startWidth = grid->columnWidth(0);
    QList<CompanyRecord> rows;
    for (int serial = 1; serial <= 30000; ++serial) {
        CompanyRecord record;
        record[ColSerial] = QString::number(serial);
        rows.append(record);
    }
    form.results()->appendRecords(rows);
    form.results()->flush();

    // Every number is drawn whole, in both views of the column, never elided.
    for (QTableView* view : {static_cast<QTableView*>(grid), grid->frozenColumnView()}) {
        QCOMPARE(view->textElideMode(), Qt::ElideNone);
        for (int row : {9998, 29999}) {
            const QModelIndex index = form.results()->index(row, ColSerial);
            QVERIFY2(view->columnWidth(0) >= grid->fontMetrics().horizontalAdvance(index.data().toString()) + 6,
                     qPrintable(index.data().toString()));
        }
    }
    QVERIFY(grid->columnWidth(0) > startWidth);
    // A new run starts from the set width again.
    form.ResetResultsView();
    QCOMPARE(grid->columnWidth(0), startWidth);
}

// The window against the screen's right edge, the pointer on the connections box: its tip shows
// whole on the screen, and narrow enough that it would on any screen the window fits.
void TestWindowLayout::connectionsTipStaysOnScreen()
{
    Form1& form = *m_form;
    const QRect screen = form.screen()->geometry();
    form.move(screen.right() - form.frameGeometry().width() + 1, screen.top());
    auto* spin = Control<QSpinBox>(form, "Connections");
    const QPoint at = spin->mapToGlobal(QPoint(spin->width() - 2, spin->height() / 2));
    QToolTip::showText(at, spin->toolTip(), spin);
    QWidget* tip = nullptr;
    QTRY_VERIFY((tip = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == u"qtooltip_label" && widget->isVisible())
                return widget;
        }
        return static_cast<QWidget*>(nullptr);
    }()));
    QVERIFY2(screen.contains(tip->geometry()), qPrintable(u"%1,%2 %3x%4"_s.arg(tip->x()).arg(tip->y()).arg(tip->width()).arg(tip->height())));
    QVERIFY2(tip->width() <= Form1::DefaultSize().width() / 2, qPrintable(QString::number(tip->width())));
    QToolTip::hideText();
}

// The frame around the grid shows whole at this scale: its top and right lines as its left and
// bottom ones, over the header, the cells and the scroll bars.
void TestWindowLayout::gridFrameHasFourLines()
{
    Form1& form = *m_form;
    QWidget* grid = Control(form, "MSFlexGrid1");
    const QImage image = grid->grab().toImage();
    const int w = image.width();
    const int h = image.height();
    const QRgb line = image.pixel(0, h / 2); // the style's own left line
    QVERIFY(qGray(line) < 230); // darker than the cells and the header
    const auto whole = [&](QPoint from, QPoint step, int count) {
        for (int i = 0; i < count; ++i) {
            const QPoint at = from + step * i;
            if (image.pixel(at) != line)
                return u"%1,%2 is %3"_s.arg(at.x()).arg(at.y()).arg(image.pixel(at), 0, 16);
        }
        return QString();
    };
    const int inset = 4; // corners are the style's to round
    for (const QString& gap : {whole({inset, 0}, {1, 0}, w - 2 * inset), whole({w - 1, inset}, {0, 1}, h - 2 * inset),
                               whole({inset, h - 1}, {1, 0}, w - 2 * inset), whole({0, inset}, {0, 1}, h - 2 * inset)})
        QVERIFY2(gap.isEmpty(), qPrintable(gap));
}

QTEST_MAIN(TestWindowLayout)
#include "test_window_layout.moc"
