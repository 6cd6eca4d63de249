#pragma once

#include <QWidget>

#include <optional>
#include <utility>

class QLabel;

namespace corvane {

class AutoSizeLabel;

// Says where the last export went, without a box to close, and opens its folder in one click.
// It takes the progress bar's place beside the completion line; the window decides when.
class ExportNotice : public QWidget
{
    Q_OBJECT

public:
    explicit ExportNotice(QWidget* parent = nullptr);

    void showExport(const QString& path, int rows);
    QString folder() const { return m_folder; }
    // An export made while the bar is a run's waits for the run's end.
    void hold(const QString& path, int rows) { m_held = std::make_pair(path, rows); }
    std::optional<std::pair<QString, int>> takeHeld() { return std::exchange(m_held, std::nullopt); }
    // Hidden, and an export waiting forgotten.
    void dismiss()
    {
        m_held.reset();
        hide();
    }

public slots:
    // Asks the desktop to show the folder; a reminder when it cannot.
    void openFolder();

private:
    QLabel* m_text = nullptr;
    AutoSizeLabel* m_openFolder = nullptr;
    QString m_path;
    QString m_folder;
    std::optional<std::pair<QString, int>> m_held;
};

} // namespace corvane
