#pragma once

#include "journal/journal_types.h"
#include "workflow/count_probe.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace corvane {

class WorkflowController;

// The searches a keyword box and a region checklist make, in order: a line with a keyword alone
// goes with each region checked, a line "keyword<TAB>region" is that search alone. Blank lines
// are skipped; keywords and regions are trimmed (cells pasted from a spreadsheet carry spaces).
QList<JobSearch> SearchesOf(const QString& keywordLines, const QStringList& regions);

// Several searches at once: keywords typed, pasted or imported, regions checked, every search
// probed on the window's worker, then collected as one job by the main window.
class BatchDialog : public QDialog
{
    Q_OBJECT

public:
    BatchDialog(QWidget* parent, WorkflowController* workflow, bool introductionsWanted);

    QList<JobSearch> searches() const;
    bool introductionsWanted() const;
    // Adds a searches file's lines to the keyword box; a file with faults is refused whole, its
    // faults on the dialog's line.
    bool importFile(const QString& path);
    // The counts the last finished probe found, by search, when it probed the searches the boxes
    // make now; -1 for a search it did not count.
    QList<int> knownCounts() const;

signals:
    // The job to collect; the dialog closes.
    void startRequested(const corvane::JobInfo& info, const QList<int>& knownCounts);

protected:
    void reject() override;

private:
    void chooseFile();
    void checkAll(bool checked);
    void searchesEdited();
    void probeAll();
    void onProbed(int k, const ProbeResult& result);
    void onProbesFinished(bool cancelled);
    void showTotal();
    void start();
    // The searches the boxes make, or false with the reason on the line.
    bool acceptable(const QList<JobSearch>& searches);
    void setProbing(bool probing);

    WorkflowController* m_workflow;
    QPlainTextEdit* m_keywords = nullptr;
    QListWidget* m_regions = nullptr;
    QCheckBox* m_introductions = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_probe = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_line = nullptr;
    QPushButton* m_start = nullptr;
    QString m_boxesLine; // what the red line says about the boxes' searches, if it says that
    QList<JobSearch> m_probed; // the searches the table shows
    QList<int> m_counts;       // of each, -1 while not counted or failed
    QList<bool> m_failed;
    int m_done = 0;
    bool m_probing = false;
    bool m_stopped = false;
    bool m_closeWhenDone = false;
};

} // namespace corvane
