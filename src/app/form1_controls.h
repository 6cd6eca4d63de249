#pragma once

#include "workflow/search_input.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QSpinBox;
class QPushButton;
class QWidget;

namespace corvane {

class AutoSizeLabel;
class ResultsModel;
class ResultsView;

// The main window's controls, created at their places with their start states.
struct Form1Controls
{
    QGroupBox* frame1 = nullptr;        // the frame around the search inputs
    QPushButton* command1 = nullptr;    // the check button "检测"; "取消" while a run goes
    QLineEdit* text1 = nullptr;         // the keyword box
    QComboBox* combo1 = nullptr;        // the region box, editable, "所有地区" to start
    AutoSizeLabel* label2 = nullptr;    // "地区", the region box's caption
    AutoSizeLabel* label1 = nullptr;    // "关键词", the keyword box's caption
    QPushButton* command2 = nullptr;    // the start button "开始采集", shown after a probe finds companies
    QProgressBar* progressBar1 = nullptr; // the probe's and the run's progress
    ResultsView* msFlexGrid1 = nullptr; // the results grid, 11 columns
    AutoSizeLabel* label3 = nullptr;    // the status line, in red
    QCheckBox* check1 = nullptr;        // "是否采集企业的详细介绍": also collect introductions
    QPushButton* command3 = nullptr;    // the export button "导出为电子表格", shown after a run
    AutoSizeLabel* label4 = nullptr;    // the maker's notice in the footer
    AutoSizeLabel* label5 = nullptr;    // the maker's address, a link
    AutoSizeLabel* label6 = nullptr;    // the first product link
    AutoSizeLabel* label7 = nullptr;    // the second product link
    AutoSizeLabel* label8 = nullptr;    // the third product link
    AutoSizeLabel* label9 = nullptr;    // the maker's contact line
    // The column right of the search frame with a run's settings and tools, top to bottom.
    QWidget* runControls = nullptr;
    // Requests in flight at most, with its caption "同时连接数", first in the column.
    QSpinBox* connections = nullptr;
    AutoSizeLabel* connectionsLabel = nullptr;
    // "只采集新企业": a run passes over the companies collected before.
    QCheckBox* onlyNew = nullptr;
};

// 宋体 is a Windows face; name the Song faces a Linux desktop has in its place.
void RegisterSongSubstitutes();

// Creates every control of the window on form, the grid over model.
Form1Controls BuildForm1Controls(QWidget* form, ResultsModel* model);

// The client width the controls' table lays out, and the run column's width beside it (twips).
constexpr int kSpecifiedWidth = 14775;
constexpr int kRunColumnWidth = 2250;

// Adds control at the end of the run column.
void AddRunControl(const Form1Controls& controls, QWidget* control);

// The grid's header row and column widths, as every run starts with them.
void ApplyGridLayout(ResultsView* grid);
// A job's two source columns, once the model shows them: as wide as the main business.
void SizeSourceColumns(ResultsView* grid);

// The search the boxes hold, as typed.
SearchInput SearchInBoxes(const Form1Controls& controls);
void ShowSearch(const Form1Controls& controls, const SearchInput& search);

} // namespace corvane
