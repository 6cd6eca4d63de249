#pragma once

class QProgressBar;

namespace corvane {

class ResultsModel;

// The progress bar the probe and the run report to: a busy bar while the length is not known,
// values kept inside the range, and during a run the text "collected/count".
class RunProgress
{
public:
    RunProgress(QProgressBar* bar, const ResultsModel* results);

    // maximum not above 0: a busy bar.
    void setRange(int maximum);
    void setValue(int value);
    // Shows the companies collected against the bar's maximum from now on, or no text.
    void showCount(bool shown);
    // After a row came: the count follows.
    void update();

private:
    QProgressBar* m_bar;
    const ResultsModel* m_results;
    bool m_count = false;
};

} // namespace corvane
