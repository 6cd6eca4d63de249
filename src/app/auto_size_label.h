#pragma once

#include <QLabel>

namespace corvane {

// A plain-text label that keeps its top-left corner and takes the size of its text whenever
// the text changes; optionally a link that reports clicks.
class AutoSizeLabel : public QLabel
{
    Q_OBJECT

public:
    explicit AutoSizeLabel(QWidget* parent = nullptr);

    void setCaption(const QString& text);
    // A text wider than this wraps onto further lines instead of running under its
    // neighbours; 0 (the default) never wraps.
    void setWrapWidth(int pixels);
    int wrapWidth() const { return m_wrapWidth; }
    void setClickable(bool clickable);
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_clickable = false;
    int m_wrapWidth = 0;
};

} // namespace corvane
