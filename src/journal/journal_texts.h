#pragma once

#include <QString>

namespace corvane::texts {

// Told once when a run must go on without its journal; %1 is the reason.
inline const QString kJournalUnusable = QStringLiteral("无法保存采集记录:%1。本次采集仍会继续,但中断后无法恢复。");
// A journal file that was not a database was moved aside; %1 is where it went.
inline const QString kJournalMovedAside = QStringLiteral("采集记录文件已损坏,已改名为 %1 并新建采集记录");
// A retry stopped because the journal could not keep what it collected; %1 is the reason.
inline const QString kRetryNotKept = QStringLiteral("无法保存采集记录:%1。重新采集已停止。");
// The journal could not be read; %1 is the reason.
inline const QString kJournalUnreadable = QStringLiteral("无法读取采集记录:%1");
inline const QString kNoSuchRun = QStringLiteral("没有编号为 %1 的采集记录");

} // namespace corvane::texts
