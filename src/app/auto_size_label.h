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
    void setClickable(bool clickable);
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_clickable = false;
};

} // namespace corvane
