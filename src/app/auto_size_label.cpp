#include "app/auto_size_label.h"

#include <QMouseEvent>

#include <algorithm>

namespace corvane {

AutoSizeLabel::AutoSizeLabel(QWidget* parent)
    : QLabel(parent)
{
    // Status texts come from web pages: never read them as markup.
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QSize AutoSizeLabel::sizeHint() const
{
    // A wrapped text takes the width it may have and the lines it needs there.
    QSize size = wordWrap() && m_wrapWidth > 0 ? QSize(m_wrapWidth, heightForWidth(m_wrapWidth)) : QLabel::sizeHint();
    if (font().underline()) {
        // Small Song faces put the underline below their descent; keep it inside the label.
        const QFontMetrics metrics(font());
        const int underlineBottom = metrics.ascent() + metrics.underlinePos() + metrics.lineWidth();
        const QMargins margins = contentsMargins();
        size.setHeight(std::max(size.height(), margins.top() + underlineBottom + 1 + margins.bottom()));
    }
    return size;
}

void AutoSizeLabel::setCaption(const QString& text)
{
    setText(text);
    setWordWrap(false);
    const QSize natural = sizeHint();
    if (m_wrapWidth <= 0 || natural.width() <= m_wrapWidth) {
        resize(natural);
        return;
    }
    setWordWrap(true);
    resize(sizeHint());
}

void AutoSizeLabel::setWrapWidth(int pixels)
{
    m_wrapWidth = pixels;
    if (!text().isEmpty())
        setCaption(text());
}

void AutoSizeLabel::setClickable(bool clickable)
{
    m_clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void AutoSizeLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

} // namespace corvane
