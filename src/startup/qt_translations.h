#pragma once

namespace corvane {

// Qt's own texts (file dialogs, standard buttons, the JSON parser's errors) in Simplified
// Chinese, like the rest of both front ends, whatever the system's locale. False when the
// translation files are not installed; Qt's texts then stay English.
bool InstallQtChineseTranslations();

} // namespace corvane
