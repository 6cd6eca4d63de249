#pragma once

#include <QString>

namespace corvane::texts {

// Told once when a run must go on without its journal; %1 is the reason.
inline const QString kJournalUnusable = QStringLiteral("无法保存采集记录:%1。本次采集仍会继续,但中断后无法恢复。");
// A journal file that was not a database was moved aside; %1 is where it went.
inline const QString kJournalMovedAside = QStringLiteral("采集记录文件已损坏,已改名为 %1 并新建采集记录");
// The journal could not be read; %1 is the reason.
inline const QString kJournalUnreadable = QStringLiteral("无法读取采集记录:%1");
inline const QString kNoSuchRun = QStringLiteral("没有编号为 %1 的采集记录");

// Collecting a run's failed companies again: %1 marked rows left; then how many came good and
// how many still fail.
inline const QString kRetryProgress = QStringLiteral("正在重新采集失败的企业:剩余 %1 个");
inline const QString kRetryDone = QStringLiteral("重新采集完成:成功 %1 个,仍然失败 %2 个");

} // namespace corvane::texts
