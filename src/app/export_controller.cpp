/*
 * Writes the grid's rows to a file the user picks. start() refuses when there are no rows,
 * proposes a name (marked as partial while a run goes on) and hands chooseFile() a callback into
 * exportTo(). chooseFile() keeps at most one save dialog open and remembers its folder, both in
 * m_lastFolder and in the settings. It settles the format from the chosen name's ending, else from
 * the filter. exportTo() writes through ExportRecords, adding the source columns when the model
 * has them, then emits exported on success or shows the error in a reminder.
 */
#include "app/export_controller.h"

#include "app/reminder.h"
#include "app/results_model.h"
#include "app/window_settings.h"
#include "app/window_texts.h"
#include "export/export_name.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

namespace corvane {
namespace {

QString suffixOf(ExportFormat format)
{
    return format == ExportFormat::Csv ? QStringLiteral("csv") : QStringLiteral("xlsx");
}

ExportFormat formatOfFilter(const QString& filter)
{
    // Any filter but the CSV one, an empty string included, counts as xlsx.
    return filter == window::kCsvFilter ? ExportFormat::Csv : ExportFormat::Xlsx;
}

} // namespace

ExportController::ExportController(QWidget* window, ResultsModel* results, WindowSettings& settings,
                                   std::function<QString()> keyword, std::function<QString()> region)
    : QObject(window)
    , m_window(window)
    , m_results(results)
    , m_settings(settings)
    , m_keyword(std::move(keyword))
    , m_region(std::move(region))
{
}

void ExportController::start()
{
    if (m_results->recordCount() == 0) {
        ShowReminder(m_window, QMessageBox::Information, window::kNothingToExport);
        return;
    }
    QString proposed = ProposedExportName(m_keyword(), m_region(), QDateTime::currentDateTime(), ExportFormat::Xlsx);
    // With no callback set, no mark is added; otherwise the mark goes before the last dot, ahead
    // of the ending.
    if (m_runUnderWay && m_runUnderWay())
        proposed.insert(proposed.lastIndexOf(u'.'), window::kPartialExportMark);
    chooseFile(m_window, proposed, [this](const QString& path, ExportFormat format) { exportTo(path, format); });
}

void ExportController::chooseFile(QWidget* parent, const QString& proposed, const Chosen& chosen)
{
    // A dialog that is still open is brought forward rather than doubled. The QPointer turns null
    // once the dialog closes and deletes itself through WA_DeleteOnClose.
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    // The folder used last, else the user's documents rather than wherever the program started.
    if (m_lastFolder.isEmpty())
        m_lastFolder = m_settings.exportFolder();
    if (m_lastFolder.isEmpty() || !QDir(m_lastFolder).exists())
        m_lastFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    auto* dialog = new QFileDialog(parent, window::kSaveAsTitle);
    dialog->setObjectName(QStringLiteral("CommonDialog1"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({window::kXlsxFilter, window::kCsvFilter});
    dialog->selectNameFilter(window::kXlsxFilter);
    dialog->setDefaultSuffix(suffixOf(ExportFormat::Xlsx));
    dialog->setDirectory(QDir(m_lastFolder).exists() ? m_lastFolder : QDir::homePath());
    dialog->selectFile(proposed);
    dialog->setWindowModality(Qt::WindowModal);

    // Switching the filter switches the proposed name's ending with it.
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog, proposed](const QString& filter) {
        const ExportFormat format = formatOfFilter(filter);
        dialog->setDefaultSuffix(suffixOf(format));
        dialog->selectFile(QFileInfo(proposed).completeBaseName() + QLatin1Char('.') + suffixOf(format));
    });
    connect(dialog, &QFileDialog::accepted, this, [this, dialog, chosen] {
        const QStringList files = dialog->selectedFiles();
        // Accepting with no file does nothing, and the folder is not remembered.
        if (files.isEmpty())
            return;
        QString path = files.first();
        // The name's own ending beats the filter. Only when ExportFormatForPath yields nothing is
        // the filter's suffix appended, so list with the CSV filter becomes list.csv.
        const auto byName = ExportFormatForPath(path);
        const ExportFormat format = byName ? *byName : formatOfFilter(dialog->selectedNameFilter());
        if (!byName)
            path += QLatin1Char('.') + suffixOf(format);
        m_lastFolder = QFileInfo(path).absolutePath();
        m_settings.setExportFolder(m_lastFolder);
        chosen(path, format);
    });
    // open() returns at once, so the file arrives later through accepted.
    m_dialog = dialog;
    dialog->open();
}

bool ExportController::exportTo(const QString& path, ExportFormat format)
{
    const QList<CompanyRecord>& records = m_results->records();
    // A job's rows carry the search that found them, as the command line writes them.
    QStringList moreHeaders;
    QList<QStringList> moreCells;
    // One keyword and region pair per entry of sources(), in that order.
    if (m_results->sourceColumns()) {
        moreHeaders = {window::kSourceKeyword, window::kSourceRegion};
        for (const JobSearch& source : m_results->sources())
            moreCells.append({source.keyword, source.region});
    }
    const ExportResult result = ExportRecords(path, format, records, moreHeaders, moreCells);
    if (!result.ok) {
        ShowReminder(m_window, QMessageBox::Warning, result.error);
        return false;
    }
    emit exported(path, int(records.size()));
    return true;
}

} // namespace corvane
