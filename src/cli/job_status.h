#pragma once

#include "session/job.h"

#include <QList>

namespace corvane {

// A collection's exit status (a run of its own is a job of one search), the first that applies:
// 130 a signal, 5 a changed page layout, 1 every probe failed, 3 some page or probe failed, 0.
int JobExitStatus(bool signalled, const QList<SearchEnding>& endings);

} // namespace corvane
