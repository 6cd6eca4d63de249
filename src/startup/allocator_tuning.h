#pragma once

namespace corvane {

// Page bodies are large and short-lived. With glibc's defaults each one is mapped and unmapped
// afresh, and the page faults cost more than the parsing; keeping them in the heap lets the
// next page reuse the memory. Call once at start-up; a no-op elsewhere.
void TuneAllocatorForPages();

} // namespace corvane
