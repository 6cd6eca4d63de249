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

// Why the journal could not be opened, read or written; the reason the database or the system
// gives follows after a colon. %1 is a file or a folder.
inline const QString kJournalNoFolder = QStringLiteral("无法建立文件夹 %1");
inline const QString kJournalWithReason = QStringLiteral("%1:%2");
inline const QString kJournalCannotOpen = QStringLiteral("无法打开 %1");
inline const QString kJournalCannotReadFile = QStringLiteral("无法读取 %1");
inline const QString kJournalTablesNotOurs = QStringLiteral("%1 中的表与采集记录应有的不同");
inline const QString kJournalCannotCreateFile = QStringLiteral("无法建立采集记录 %1");
inline const QString kJournalWalStayed = QStringLiteral("预写日志没有并入文件");
inline const QString kJournalHoldsCode = QStringLiteral("%1 中有本程序没有建立的触发器或视图");
inline const QString kJournalCannotMoveAside = QStringLiteral("无法把损坏的采集记录 %1 改名");
inline const QString kJournalCannotMoveSideFile = QStringLiteral("无法把 %1 改名");
inline const QString kJournalNewerVersion = QStringLiteral("采集记录是更新的版本写的(格式 %1),请使用新版本的程序");
inline const QString kJournalNoWal = QStringLiteral("采集记录无法与其他进程共用(不能使用预写日志)");
inline const QString kJournalCannotSetUp = QStringLiteral("无法设置采集记录");
inline const QString kJournalCannotCreate = QStringLiteral("无法建立采集记录");
inline const QString kJournalCannotRepair = QStringLiteral("无法修复采集记录");
inline const QString kJournalCannotWrite = QStringLiteral("无法写入采集记录");
inline const QString kJournalCannotReadVersion = QStringLiteral("无法读取采集记录的版本");
inline const QString kJournalCannotRenumber = QStringLiteral("无法给采集到的企业重新编号");
inline const QString kJournalNotOpen = QStringLiteral("采集记录没有打开");
inline const QString kJournalNone = QStringLiteral("没有采集记录文件");
inline const QString kJournalCannotLockRun = QStringLiteral("无法锁定这次采集");
inline const QString kJournalCannotLockJob = QStringLiteral("无法锁定这个作业");
// %1: what, from the words below.
inline const QString kJournalCannotRead = QStringLiteral("无法读取%1");
inline const QString kJournalCannotRecord = QStringLiteral("无法记下%1");
inline const QString kJournalCannotDelete = QStringLiteral("无法删除%1");
inline const QString kJournalRuns = QStringLiteral("采集列表");
inline const QString kJournalRun = QStringLiteral("这次采集");
inline const QString kJournalRunState = QStringLiteral("采集的状态");
inline const QString kJournalRows = QStringLiteral("采集到的企业");
inline const QString kJournalRow = QStringLiteral("这家企业");
inline const QString kJournalPages = QStringLiteral("页面的记录");
inline const QString kJournalPage = QStringLiteral("这一页");
inline const QString kJournalFailedPages = QStringLiteral("读取失败的页面数");
inline const QString kJournalSkipped = QStringLiteral("跳过的企业");
inline const QString kJournalJobs = QStringLiteral("作业列表");
inline const QString kJournalJob = QStringLiteral("这个作业");
inline const QString kJournalJobState = QStringLiteral("作业的状态");
inline const QString kJournalJobSearches = QStringLiteral("作业的搜索");
inline const QString kJournalJobRuns = QStringLiteral("作业的各次采集");
inline const QString kJournalSearch = QStringLiteral("搜索的结果");
inline const QString kJournalKnown = QStringLiteral("已采集过的企业");
// The database's own reasons, in the words of the user; the system's (disk full, no
// permission) come from the start-up's table.
inline const QString kJournalBusy = QStringLiteral("采集记录正被另一个进程使用");
inline const QString kJournalDamaged = QStringLiteral("文件已损坏,或不是采集记录");
inline const QString kJournalCannotOpenFile = QStringLiteral("无法打开文件");
inline const QString kJournalIoError = QStringLiteral("读写文件时出错");
inline const QString kJournalNoMemory = QStringLiteral("内存不足");
inline const QString kJournalInterrupted = QStringLiteral("已中断");
// %1: SQLite's result code.
inline const QString kJournalDatabaseError = QStringLiteral("数据库出错(代码 %1)");

} // namespace corvane::texts
