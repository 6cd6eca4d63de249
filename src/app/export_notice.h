#pragma once

#include <QWidget>

#include <optional>
#include <utility>

class QLabel;

namespace corvane {

class AutoSizeLabel;

// Says where the last export went, without a box to close, and opens its folder in one click.
// It takes the progress bar's place beside the completion line, once no run needs the bar.
class ExportNotice : public QWidget
{
    Q_OBJECT

public:
    // bar: the progress bar whose place it takes.
    explicit ExportNotice(QWidget* parent = nullptr, QWidget* bar = nullptr);

    // partial: made while a run went on, so the file holds the rows so far.
    void showExport(const QString& path, int rows, bool partial = false);
    QString folder() const { return m_folder; }
    // An export done: shown at once, or, while a run goes on (the bar is the run's), held until
    // showHeld() at the run's end.
    void offer(const QString& path, int rows, bool runGoesOn);
    void showHeld();
    // Hidden, and an export held forgotten.
    void dismiss()
    {
        m_held.reset();
        hide();
    }

public slots:
    // Asks the desktop to show the folder; a reminder when it cannot.
    void openFolder();

private:
    void showAfterRun(const QString& path, int rows, bool partial);

    QLabel* m_text = nullptr;
    AutoSizeLabel* m_openFolder = nullptr;
    QString m_path;
    QString m_folder;
    QWidget* m_bar = nullptr;
    std::optional<std::pair<QString, int>> m_held;
};

} // namespace corvane
