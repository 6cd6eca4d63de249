/*
 * Builds the main window's controls at fixed places in the units of kSpecifiedWidth, each
 * converted by Px, and returns them in one Form1Controls the window keeps. BuildForm1Controls must
 * run first: AddRunControl relies on the run column's vertical layout it creates, whose last item
 * is a stretch. ApplyGridLayout and SizeSourceColumns size the grid's columns from the
 * kGridColumns table. SearchInBoxes and ShowSearch move a SearchInput out of and into the three
 * search inputs.
 */
#include "app/form1_controls.h"

#include "app/auto_size_label.h"
#include "app/enter_clicks.h"
#include "app/results_model.h"
#include "app/results_view.h"
#include "app/window_texts.h"
#include "export/columns.h"
#include "portal/parallel_reader.h"
#include "portal/search_urls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

namespace corvane {

using window::Px;

namespace {

// Every font of the window is the Song family at Normal weight; only the point size and the
// underline vary.
QFont songFont(qreal points, bool underline = false)
{
    QFont font(window::kSongFamily);
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    font.setUnderline(underline);
    return font;
}

// Sets the object name as well as the geometry; the four values go through Px, so callers pass the
// table's units, not pixels.
void place(QWidget* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(Px(left), Px(top), Px(width), Px(height));
}

// The text is set before place, so the table's width and height are the size the label starts
// with.
AutoSizeLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height)
{
    auto* result = new AutoSizeLabel(parent);
    result->setText(text);
    // The table gives each label's size with its text at start; it follows its text from then on.
    place(result, name, left, top, width, height);
    return result;
}

// Only the WindowText role changes; the widget's other palette colours stay as they were.
void colour(QWidget* widget, const QColor& textColour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, textColour);
    widget->setPalette(palette);
}

} // namespace

// Qt tries these faces in the listed order wherever kSongFamily itself is not installed.
void RegisterSongSubstitutes()
{
    QFont::insertSubstitutions(window::kSongFamily, {QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                                     QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                                                     QStringLiteral("AR PL SungtiL GB"), QStringLiteral("Noto Serif CJK SC"),
                                                     QStringLiteral("WenQuanYi Zen Hei")});
}

// Every control gets form, frame1 or runControls as its Qt parent, so the returned struct only
// holds pointers into the widget tree under form.
Form1Controls BuildForm1Controls(QWidget* form, ResultsModel* model)
{
    Form1Controls c;
    const QFont large = songFont(14.25);

    c.frame1 = new QGroupBox(form);
    place(c.frame1, "Frame1", 210, 120, 14370, 825);

    c.command1 = new QPushButton(window::kProbe, c.frame1);
    place(c.command1, "Command1", 10710, 255, 1680, 450);
    c.command1->setFont(large);
    c.command1->setToolTip(window::kCommand1Tip);

    c.text1 = new QLineEdit(c.frame1);
    place(c.text1, "Text1", 1125, 270, 3255, 375);
    c.text1->setFont(large);
    c.text1->setToolTip(window::kText1Tip);
    // QLineEdit caps text at 32767 characters by default; the int maximum keeps a long pasted
    // keyword whole.
    c.text1->setMaxLength(std::numeric_limits<int>::max());

    c.combo1 = new QComboBox(c.frame1);
    place(c.combo1, "Combo1", 5280, 270, 2415, 405);
    c.combo1->setFont(large);
    c.combo1->setEditable(true);
    // Typed text is the region as typed: no inline completion, nothing added to the list.
    c.combo1->setCompleter(nullptr);
    c.combo1->setInsertPolicy(QComboBox::NoInsert);
    // "All regions" heads the list, so it can be picked again after another region.
    c.combo1->addItem(QString::fromUtf16(kAllRegions));
    c.combo1->addItems(window::kRegions);
    // With no entry current, currentText returns the edit text set next, which is what
    // SearchInBoxes reads.
    c.combo1->setCurrentIndex(-1);
    // The start text selects all regions; deliberately not one of the list's entries.
    c.combo1->setEditText(QString::fromUtf16(kAllRegions));

    c.label2 = label(c.frame1, "Label2", window::kLabel2, 4545, 330, 615, 375);
    c.label2->setFont(large);
    c.label1 = label(c.frame1, "Label1", window::kLabel1, 150, 315, 855, 375);
    c.label1->setFont(large);

    c.command2 = new QPushButton(c.frame1);
    place(c.command2, "Command2", 12600, 225, 1290, 465);
    c.command2->hide();

    c.progressBar1 = new QProgressBar(form);
    place(c.progressBar1, "ProgressBar1", 5010, 1125, 9600, 285);
    c.progressBar1->setTextVisible(false);
    // The bar never takes focus and is left out of the tab chain below.
    c.progressBar1->setFocusPolicy(Qt::NoFocus);

    c.msFlexGrid1 = new ResultsView(model, form);
    place(c.msFlexGrid1, "MSFlexGrid1", 180, 1590, 14460, 6570);
    c.msFlexGrid1->setFont(songFont(9));

    // The status line starts empty and tiny; Form1Layout later sets its wrap width and moves the
    // grid's top below it.
    c.label3 = label(form, "Label3", QString(), 225, 1185, 90, 180);
    colour(c.label3, QColor::fromRgb(window::kStatusRgb));

    c.check1 = new QCheckBox(window::kCheck1, c.frame1);
    place(c.check1, "Check1", 7905, 360, 2385, 300);

    c.command3 = new QPushButton(window::kCommand3, form);
    place(c.command3, "Command3", 3525, 1035, 1440, 465);
    c.command3->hide();
    c.command3->setEnabled(false);

    c.label4 = label(form, "Label4", window::kMakerNotice, 225, 8190, 1620, 180);
    c.label5 = label(form, "Label5", window::kMakerAddress, 225, 8430, 1890, 180);
    c.label5->setFont(songFont(9, true));
    c.label6 = label(form, "Label6", window::kProductOne, 3345, 8295, 2940, 210);
    c.label7 = label(form, "Label7", window::kProductTwo, 7185, 8295, 1890, 210);
    c.label8 = label(form, "Label8", window::kProductThree, 9930, 8280, 2100, 210);
    for (AutoSizeLabel* link : {c.label6, c.label7, c.label8}) {
        link->setFont(songFont(10.5, true));
        colour(link, QColor(0, 0, 255));
    }
    for (AutoSizeLabel* link : {c.label5, c.label6, c.label7, c.label8}) {
        link->setClickable(true);
        // Our footer texts are not the ones the fixed label sizes were measured with.
        link->resize(link->sizeHint());
    }
    // Label4 is fitted to its text too, but it is not made clickable: it is the notice, not a
    // link.
    c.label4->resize(c.label4->sizeHint());
    c.label9 = label(form, "Label9", window::kMakerContact, 12990, 8265, 1320, 255);

    // Settings and tools of a run sit in a column of their own right of the search frame: the
    // specified layout has no room for them, and in the footer they read as part of its links.
    c.runControls = new QWidget(form);
    c.runControls->setObjectName(QStringLiteral("RunControls"));
    // The column starts at the specified width's right edge and at the frame's top; its height,
    // 1590 + 6570 - 120 = 8040, ends it at the grid's bottom.
    c.runControls->setGeometry(Px(kSpecifiedWidth), Px(120), Px(kRunColumnWidth), Px(1590 + 6570 - 120));
    auto* column = new QVBoxLayout(c.runControls);
    column->setContentsMargins(Px(60), Px(240), Px(120), 0);
    column->setSpacing(Px(90));

    c.connections = new QSpinBox(c.runControls);
    c.connections->setObjectName(QStringLiteral("Connections"));
    c.connections->setFont(songFont(9));
    // The spin box cannot go below one request or above kMaxConnections.
    c.connections->setRange(1, kMaxConnections);
    c.connections->setToolTip(window::kConnectionsTip);
    c.connectionsLabel = new AutoSizeLabel(c.runControls);
    c.connectionsLabel->setObjectName(QStringLiteral("ConnectionsLabel"));
    c.connectionsLabel->setText(window::kConnectionsLabel);
    c.connectionsLabel->setBuddy(c.connections);
    auto* connectionsRow = new QHBoxLayout;
    connectionsRow->setSpacing(Px(45));
    connectionsRow->addWidget(c.connectionsLabel);
    connectionsRow->addWidget(c.connections);
    connectionsRow->addStretch();
    column->addLayout(connectionsRow);
    // This stretch must stay the column's last item: AddRunControl inserts every later control
    // just before it.
    column->addStretch();
    // Created without a parent; AddRunControl gives it the run column and its place there.
    c.onlyNew = new QCheckBox(window::kOnlyNew);
    c.onlyNew->setObjectName(QStringLiteral("OnlyNew"));
    c.onlyNew->setFont(songFont(9));
    c.onlyNew->setToolTip(window::kOnlyNewTip);
    AddRunControl(c, c.onlyNew);

    // The tab chain runs through the search inputs, the grid, the checkbox and the export button,
    // then the run column.
    QWidget::setTabOrder(c.command1, c.text1);
    QWidget::setTabOrder(c.text1, c.combo1);
    QWidget::setTabOrder(c.combo1, c.command2);
    QWidget::setTabOrder(c.command2, c.msFlexGrid1);
    QWidget::setTabOrder(c.msFlexGrid1, c.check1);
    QWidget::setTabOrder(c.check1, c.command3);
    QWidget::setTabOrder(c.command3, c.connections);
    QWidget::setTabOrder(c.connections, c.onlyNew);
    ClickOnEnter(c.command2);
    return c;
}

void AddRunControl(const Form1Controls& controls, QWidget* control)
{
    // The cast holds because BuildForm1Controls gave runControls a QVBoxLayout. With the
    // connections row and the stretch in place, count is 2 and onlyNew goes to index 1; the next
    // control goes to index 2, still above the stretch.
    auto* column = static_cast<QVBoxLayout*>(controls.runControls->layout());
    control->setParent(controls.runControls);
    // Before the stretch that keeps the column's items at its top.
    column->insertWidget(column->count() - 1, control);
}

void ApplyGridLayout(ResultsView* grid)
{
    // At 96 dpi, 72 points make 96 pixels, so a header of 15 points would be 20 pixels high.
    grid->setHeaderHeight(qRound(kHeaderRowHeightPoints * 96 / 72)); // points to pixels at 96 dpi
    // Only the table's ColumnCount columns are set here; a job's two source columns after them are
    // sized by SizeSourceColumns.
    for (int column = 0; column < ColumnCount; ++column)
        grid->setColumnWidth(column, kGridColumns[column].widthPixels);
}

void SizeSourceColumns(ResultsView* grid)
{
    // The source columns sit at indices ColumnCount and ColumnCount + 1, just past the table's
    // columns.
    grid->setColumnWidth(ColumnCount, kGridColumns[ColMainBusiness].widthPixels);
    grid->setColumnWidth(ColumnCount + 1, kGridColumns[ColMainBusiness].widthPixels);
}

SearchInput SearchInBoxes(const Form1Controls& c)
{
    // The fields go in the order keyword, region, introductionsWanted; currentText is the edit
    // text, so a region typed outside the list comes through as typed.
    return {c.text1->text(), c.combo1->currentText(), c.check1->isChecked()};
}

void ShowSearch(const Form1Controls& c, const SearchInput& search)
{
    // The region goes into the edit text as it is, whether or not the list holds it.
    c.text1->setText(search.keyword);
    c.combo1->setEditText(search.region);
    c.check1->setChecked(search.introductionsWanted);
}

} // namespace corvane
