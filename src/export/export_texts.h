#pragma once

#include <QString>

namespace corvane::texts {

// The export's own texts, in one place: why a file could not be written.
// %1 the file, %2 the reason.
inline const QString kExportFailed = QStringLiteral("无法导出到文件“%1”：%2");
inline const QString kFolderMissing = QStringLiteral("文件夹“%1”不存在");
inline const QString kNotAFolder = QStringLiteral("“%1”不是文件夹");
inline const QString kFolderNotWritable = QStringLiteral("没有写入文件夹“%1”的权限");
inline const QString kTargetIsFolder = QStringLiteral("已有同名的文件夹");
// Between the keywords, and between the regions, of a job's proposed file name.
inline const QString kNameListSeparator = QStringLiteral("、");

} // namespace corvane::texts
