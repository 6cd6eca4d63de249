#pragma once

#include "export/export_writer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace corvane {

// Characters that file names cannot hold on common systems (\ / : * ? " < > | and controls)
// become "_".
QString SanitizeFileName(const QString& name);

// The name the save dialog proposes: keyword, region and date-time, e.g.
// "手机_浙江_20261212-1530.xlsx". Keyword and region are trimmed and kept short.
QString ProposedExportName(const QString& keyword, const QString& region, const QDateTime& when,
                           ExportFormat format = ExportFormat::Xlsx);

// A job's: its keywords, then its regions, each once and in the job's order, joined by "、",
// e.g. "阀门、球阀_浙江、江苏_20261212-1530.xlsx".
QString ProposedJobExportName(const QStringList& keywords, const QStringList& regions, const QDateTime& when,
                              ExportFormat format = ExportFormat::Xlsx);

} // namespace corvane
