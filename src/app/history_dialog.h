#pragma once

#include "app/history_reader.h"

#include <QDialog>

#include <tuple>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvane {

// What can be done with the selected line, and the line that says why not.
struct HistoryActions
{
    bool view = false;
    bool exportRows = false;
    bool resume = false;
    bool retry = false;
    bool remove = false;
    QString note;
    bool forget = false;
};
// busy: the window collects (its actions wait). A job's line has run 0; a search of a job has
// its run (0 for a search that has none).
HistoryActions ActionsFor(const HistoryEntry& entry, qint64 run, bool busy);
// The texts of a line's columns.
QString HistoryStateText(RunStatus status);
QString HistorySearchText(const HistoryEntry& entry);

// The list of past runs and jobs, newest first, a job's searches under it, and the buttons for
// the selected line. It only shows and asks: the actions are carried out by its owner.
class HistoryDialog : public QDialog
{
    Q_OBJECT

public:
    explicit HistoryDialog(QWidget* parent);

    void showLoading();
    void showEntries(const QList<HistoryEntry>& entries, const QString& error);
    // While the window collects, the list can be looked at but nothing done.
    void setBusy(bool busy);
    // An action under way on the reader: the buttons wait for it.
    void setWorking(bool working);
    bool busy() const { return m_busy; }

signals:
    void viewRequested(const corvane::HistoryPick& pick);
    void exportRequested(const corvane::HistoryPick& pick);
    void resumeRequested(const corvane::HistoryPick& pick);
    void retryRequested(const corvane::HistoryPick& pick);
    void deleteRequested(const corvane::HistoryPick& pick);
    void forgetRequested(const corvane::HistoryPick& pick);

private:
    // A line: its entry's run and job, and the run of a job's search (-1: the entry's own line).
    using LineKey = std::tuple<qint64, qint64, qint64>;
    LineKey keyOf(const QTreeWidgetItem* item) const;
    std::optional<HistoryPick> selected() const;
    void follow();
    QTreeWidgetItem* lineOf(const HistoryEntry& entry, int index);

    QTreeWidget* m_list = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_view = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_resume = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_forget = nullptr;
    QList<HistoryEntry> m_entries;
    QString m_summary; // what the note says with nothing selected
    bool m_busy = false;
    bool m_working = false;
};

} // namespace corvane
