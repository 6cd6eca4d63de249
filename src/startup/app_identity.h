#pragma once

#include <QString>

namespace corvane {

// The organisation and application names both front ends run under, so that they share one
// application data folder (the run journal) and one settings store.
void SetApplicationIdentity();

// The user's settings file under those names (the window's corvane.ini); nothing is created.
// The user's page rules lie beside it.
QString SettingsFilePath();

} // namespace corvane
