#pragma once

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace corvane {

class AutoSizeLabel;
class ResultsModel;
class ResultsView;

// The main window's controls, created at their places with their start states.
struct Form1Controls
{
    QGroupBox* frame1 = nullptr;
    QPushButton* command1 = nullptr;
    QLineEdit* text1 = nullptr;
    QComboBox* combo1 = nullptr;
    AutoSizeLabel* label2 = nullptr;
    AutoSizeLabel* label1 = nullptr;
    QPushButton* command2 = nullptr;
    QProgressBar* progressBar1 = nullptr;
    ResultsView* msFlexGrid1 = nullptr;
    AutoSizeLabel* label3 = nullptr;
    QCheckBox* check1 = nullptr;
    QPushButton* command3 = nullptr;
    AutoSizeLabel* label4 = nullptr;
    AutoSizeLabel* label5 = nullptr;
    AutoSizeLabel* label6 = nullptr;
    AutoSizeLabel* label7 = nullptr;
    AutoSizeLabel* label8 = nullptr;
    AutoSizeLabel* label9 = nullptr;
};

// 宋体 is a Windows face; name the Song faces a Linux desktop has in its place.
void RegisterSongSubstitutes();

// Creates every control of the window on form, the grid over model.
Form1Controls BuildForm1Controls(QWidget* form, ResultsModel* model);

// The grid's header row and column widths, as every run starts with them.
void ApplyGridLayout(ResultsView* grid);

} // namespace corvane
