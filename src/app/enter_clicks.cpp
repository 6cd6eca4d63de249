/*
 * Makes one button answer plain Return or keypad Enter with a single click, as long as it is
 * enabled and visible. ClickOnEnter installs a key filter that turns such a press into that click
 * and swallows it; any other key, or an Enter held with a modifier, passes on to the button
 * untouched.
 */
#include "app/enter_clicks.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QObject>

namespace corvane {
namespace {

class EnterClicks : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad flag is masked off, so keypad Enter counts as unmodified.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        auto* button = static_cast<QAbstractButton*>(watched);
        // One click per press: a held key repeats, and the run must not start twice.
        if (!enter || modifiers != Qt::NoModifier || !button->isEnabled() || !button->isVisible())
            return false;
        if (!key->isAutoRepeat())
            button->click();
        // Auto-repeats are swallowed too, not passed on.
        return true;
    }
};

} // namespace

void ClickOnEnter(QAbstractButton* button)
{
    // Parented to the button, the filter is deleted along with it.
    button->installEventFilter(new EnterClicks(button));
}

} // namespace corvane
