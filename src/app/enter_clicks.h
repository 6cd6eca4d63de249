#pragma once

class QAbstractButton;

namespace corvane {

// Return and keypad Enter on the focused button click it, as Space does: outside a dialog a
// button takes only Space, while a user who has just tabbed to it presses Enter.
void ClickOnEnter(QAbstractButton* button);

} // namespace corvane
