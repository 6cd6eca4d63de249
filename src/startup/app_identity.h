#pragma once

namespace corvane {

// The organisation and application names both front ends run under, so that they share one
// application data folder (the run journal) and one settings store.
void SetApplicationIdentity();

} // namespace corvane
