#pragma once

namespace corvane {

// Qt's own texts (file dialogs, standard buttons) in Simplified Chinese, like the rest of the
// window, whatever the system's locale. False when the translation files are not installed;
// the window then works with Qt's English texts.
bool InstallQtChineseTranslations();

} // namespace corvane
