#pragma once

#include "export/export_writer.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QFileDialog;
class QWidget;

namespace corvane {

class ResultsModel;
class WindowSettings;

// The export button's work: the save dialog, then the grid's rows to .xlsx or .csv. A failure
// shows a reminder naming the file and the reason; nothing half-written is ever left behind.
class ExportController : public QObject
{
    Q_OBJECT

public:
    // keyword and region give the boxes' texts at the moment of the click, for the proposed name.
    // settings keeps the folder of the last export between starts; it must outlive this.
    ExportController(QWidget* window, ResultsModel* results, WindowSettings& settings,
                     std::function<QString()> keyword, std::function<QString()> region);

    // Whether a run goes on: an export then holds the rows so far, and its name says so.
    void setRunUnderWay(std::function<bool()> runUnderWay) { m_runUnderWay = std::move(runUnderWay); }
    // Opens the save dialog (window-modal, without blocking the window's thread); with no row to
    // export, says so instead.
    void start();
    // The same save dialog over parent, proposing name in the folder used last; chosen gets the
    // file and its format once the user accepts.
    using Chosen = std::function<void(const QString& path, ExportFormat format)>;
    void chooseFile(QWidget* parent, const QString& name, const Chosen& chosen);
    // Writes every row the grid holds, queued ones included; true when the file was written.
    bool exportTo(const QString& path, ExportFormat format);

signals:
    // rows: how many companies the file holds.
    void exported(const QString& path, int rows);

private:
    QWidget* m_window;
    ResultsModel* m_results;
    WindowSettings& m_settings;
    std::function<QString()> m_keyword;
    std::function<QString()> m_region;
    std::function<bool()> m_runUnderWay;
    QPointer<QFileDialog> m_dialog;
    QString m_lastFolder; // also when nothing is remembered between starts
};

} // namespace corvane
