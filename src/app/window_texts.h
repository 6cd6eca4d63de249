#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace corvane::window {

// The window's own texts and figures, verbatim, in one place.
inline const QString kCaption = QStringLiteral("Corvane企业名录采集 V2.3");
inline const QString kSongFamily = QStringLiteral("宋体");

inline const QString kCommand1Tip = QStringLiteral("收集本关键词存在的企业数量");
inline const QString kText1Tip = QStringLiteral("输入企业的关键词");
inline const QString kLabel1 = QStringLiteral("关键词");
inline const QString kLabel2 = QStringLiteral("地区");
inline const QString kCheck1 = QStringLiteral("是否采集企业的详细介绍");
inline const QString kConnectionsLabel = QStringLiteral("同时连接数");
// In short lines, so the tip stays narrow enough for any screen beside the window's right edge.
inline const QString kConnectionsTip = QStringLiteral("同时向门户网站发出的请求数（1 到 8）。\n"
                                                      "1 为一个接一个；更多时从 2 个开始，\n"
                                                      "门户网站应答正常时逐步增加，\n"
                                                      "应答繁忙或变慢时自动减少。");
inline const QString kOnlyNew = QStringLiteral("只采集新企业");
inline const QString kOnlyNewTip = QStringLiteral(
    "以前采集过的企业（任何一次采集中完整采集到的）不再采集，也不请求它们的页面；表格中只有新企业。");
// After the probe's count while the box is ticked: the count cannot tell the new ones apart.
inline const QString kOnlyNewCountNote = QStringLiteral("(其中已采集过的企业在采集时跳过)");
inline const QString kCommand3 = QStringLiteral("导出为电子表格");
inline const QString kIntroductionsWarning = QStringLiteral("采集企业详细介绍会多花时间！");

// Command1's captions: it probes, and during a run it cancels.
inline const QString kProbe = QStringLiteral("检测");
inline const QString kProbeAgain = QStringLiteral("重新检测");
// After a cancel; %1: the rows in the grid.
inline const QString kCancelledLine = QStringLiteral("已取消,共采集到企业数:%1");
// A failed probe's line and why it failed: %1 the line, %2 the reason.
inline const QString kProbeFailedWithReason = QStringLiteral("%1原因:%2");
inline const QString kCancel = QStringLiteral("取消");
// Shown while the run winds down after a cancel; the button is disabled meanwhile.
inline const QString kCancelling = QStringLiteral("取消中");
inline const QString kStartRun = QStringLiteral("开始采集");
inline const QString kProbing = QStringLiteral("正在收集本关键词存在的企业数量...");
// While the portal's wait holds every request back; %1: the seconds left.
inline const QString kPortalWait = QStringLiteral("门户网站要求暂停,%1 秒后继续…");

// The message boxes: their title, and their one button in the window's language rather than
// the toolkit's default.
inline const QString kReminderTitle = QStringLiteral("提醒");
inline const QString kOk = QStringLiteral("确定");

// The status line's red, which also marks the serial cell of a row whose pages failed.
inline constexpr unsigned kStatusRgb = 0xFF0000;
inline const QString kContactPageFailed = QStringLiteral("联系方式页面读取失败");
inline const QString kIntroductionPageFailed = QStringLiteral("公司介绍页面读取失败");
inline const QString kResultPageFailed = QStringLiteral("第 %1 页企业列表读取失败");
inline const QString kResultListUnreadable = QStringLiteral("第 %1 页企业列表无法识别");
// The grid's context menu.
inline const QString kRetryFailed = QStringLiteral("重新采集失败的企业");
// After a run or a retry that left companies out: %1 how many are missing; %2 the companies the
// grid holds after a retry.
inline const QString kMissingCompanies = QStringLiteral(",缺少 %1 家企业");
inline const QString kRetryTotal = QStringLiteral(",共 %1 家企业");
inline const QString kRetryHeld = QStringLiteral("这次采集正在被另一个程序使用,现在不能重新采集。");

// Offering an interrupted run at start: %1 keyword, %2 region as typed, %3 rows collected.
inline const QString kResumeQuestion =
    QStringLiteral("上次的采集没有完成:关键词 %1,地区 %2,已采集 %3 家企业。是否继续采集?");
// The same for a search of a job: %1 which search, %2 how many, then as above. Yes carries the
// whole job on, from that search.
inline const QString kResumeJobQuestion = QStringLiteral(
    "上次的批量采集没有完成:第 %1/%2 个搜索,关键词 %3,地区 %4,已采集 %5 家企业。是否继续这次批量采集?");
inline const QString kYes = QStringLiteral("是");
inline const QString kNo = QStringLiteral("否");
inline const QString kResumeTaken = QStringLiteral("这次采集已经在另一个窗口中继续,本窗口不再继续。");

// A job's two more columns, in the grid and its export.
inline const QString kSourceKeyword = QStringLiteral("来源关键词");
inline const QString kSourceRegion = QStringLiteral("来源地区");

// Several searches as one job: the button, its dialog and the window's lines during the job.
inline const QString kBatchButton = QStringLiteral("批量采集…");
inline const QString kBatchButtonTip = QStringLiteral("多个关键词、多个地区一次采集,每家企业只采集一次");
inline const QString kBatchTitle = QStringLiteral("批量采集");
inline const QString kBatchKeywords = QStringLiteral("关键词(每行一个)");
inline const QString kBatchKeywordsHint = QStringLiteral(
    "可从电子表格复制一列粘贴到这里。\n每个关键词与右边勾选的每个地区组成一个搜索;\n“关键词<Tab>地区”的一行只搜索该地区。");
inline const QString kBatchImport = QStringLiteral("从文件导入…");
inline const QString kBatchImportTitle = QStringLiteral("导入搜索列表");
inline const QString kBatchImportFilter = QStringLiteral("文本文件 (*.txt *.tsv *.csv);;所有文件 (*)");
inline const QString kBatchRegions = QStringLiteral("地区");
inline const QString kAllRegionsItem = QStringLiteral("所有地区");
inline const QString kSelectAll = QStringLiteral("全选");
inline const QString kSelectNone = QStringLiteral("全不选");
inline const QString kProbeAll = QStringLiteral("检测全部");
inline const QString kStopProbing = QStringLiteral("停止检测");
inline const QString kClose = QStringLiteral("关闭");
inline const QStringList kProbeTableHeaders = {QStringLiteral("关键词"), QStringLiteral("地区"),
                                               QStringLiteral("企业数"), QStringLiteral("预计时间")};
// A probe table's cells: %1 minutes; a failed probe's count cell, with the reason beside it.
inline const QString kMinutes = QStringLiteral("%1 分钟");
inline const QString kProbeFailedCell = QStringLiteral("检测失败");
inline const QString kProbeWaiting = QStringLiteral("等待检测");
// %1 searches, %2 of them probed, %3 companies, %4 minutes, %5 probes that failed.
inline const QString kProbeTotal = QStringLiteral("共 %1 个搜索,已检测 %2 个:合计 %3 家企业,预计 %4 分钟");
inline const QString kProbeTotalFailed = QStringLiteral(",%1 个检测失败");
inline const QString kProbeCancelled = QStringLiteral("(检测已停止)");
// %1: how many searches the boxes make.
inline const QString kSearchCount = QStringLiteral("共 %1 个搜索");
inline constexpr int kMaxWindowSearches = 2000;
inline const QString kTooManySearches =
    QStringLiteral("一次最多 2000 个搜索,现在是 %1 个。请减少关键词或地区,或分几次采集。");
inline const QString kNoSearches = QStringLiteral("请输入关键词,并至少选择一个地区。");
// %1: the file, then its faults, one a line.
inline const QString kImportRefused = QStringLiteral("无法导入 %1:\n%2");
// The status line as each search of a job starts: %1 which, %2 how many, %3 keyword, %4 region.
inline const QString kJobSearchLine = QStringLiteral("第 %1/%2 个搜索:关键词 %3,地区 %4");
// %1: the search's line, %2 the probe's.
inline const QString kJobSearchProbed = QStringLiteral("%1 %2");
// At the job's end, as the command line says it: companies, duplicates passed over, searches
// that found none.
inline const QString kJobDone = QStringLiteral("批量采集完成:共 %1 家企业,跳过重复 %2 家,%3 个搜索没有找到企业");

// The export's save dialog.
inline const QString kSaveAsTitle = QStringLiteral("另存为...");
inline const QString kXlsxFilter = QStringLiteral("Excel 工作簿 (*.xlsx)");
inline const QString kCsvFilter = QStringLiteral("CSV 文件 (*.csv)");
// After an export: %1 companies, %2 the file's name; and the link to its folder.
inline const QString kExportDone = QStringLiteral("已导出 %1 家企业到 %2");
// An export made while a run went on holds only the rows so far: its name and its notice say so.
inline const QString kExportPartDone = QStringLiteral("已导出 %1 家企业(采集未完成)到 %2");
inline const QString kPartialExportMark = QStringLiteral("(未完成)");
inline const QString kNothingToExport = QStringLiteral("没有可导出的企业");
inline const QString kOpenExportFolder = QStringLiteral("打开所在文件夹");
// An address or folder the desktop could not open: %1 the address or the folder.
inline const QString kCannotOpenAddress = QStringLiteral("无法打开网址 %1,请在浏览器中打开。");
inline const QString kCannotOpenFolder = QStringLiteral("无法打开文件夹 %1。");
// A run stopped by pages the rules cannot read: %1 why; %2 where the user's rules file goes.
inline const QString kLayoutChangedBox = QStringLiteral(
    "%1\n\n"
    "页面规则文件:%2\n"
    "1. 在命令行运行 corvane-collect --print-rules > rules.json，按门户网站的新页面修改其中的规则，保存到上面的位置；\n"
    "2. 把门户网站的页面另存到一个文件夹，运行 corvane-collect --check-rules 文件夹 检查能否识别。\n\n"
    "改好后点“继续采集”，本次采集从中断处继续。");
inline const QString kOpenRulesFolder = QStringLiteral("打开文件夹");
inline const QString kContinueRun = QStringLiteral("继续采集");
// The rules file read again for 继续采集 was refused: %1 where and why.
inline const QString kRulesRefusedStillResumable = QStringLiteral("%1。\n改正后再点“继续采集”。");
// The user's page rules file was refused; %1 says where and why.
inline const QString kRulesRefused = QStringLiteral("%1。\n本次改用内置的页面规则。");
// %1: the settings file, %2: why it cannot be used.
inline const QString kSettingsUnusable = QStringLiteral("设置文件 %1 无法使用:%2。\n本次不会保存设置。");

// The history of past runs ("采集记录…" in the run column).
inline const QString kHistoryButton = QStringLiteral("采集记录…");
inline const QString kHistoryTip = QStringLiteral("查看以前的采集和批量采集:载入表格、导出、继续、重新采集失败的企业或删除");
inline const QString kHistoryTitle = QStringLiteral("采集记录");
inline const QStringList kHistoryHeaders = {QStringLiteral("开始时间"), QStringLiteral("搜索"),
                                            QStringLiteral("状态"),     QStringLiteral("企业数"),
                                            QStringLiteral("失败页面数"), QStringLiteral("页面规则文件")};
inline const QString kHistoryTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// A search: %1 keyword, %2 region. A job: %1 how many searches, %2 the first of them. A job's
// search: %1 which, %2 the search.
inline const QString kHistorySearch = QStringLiteral("%1(%2)");
inline const QString kHistoryJob = QStringLiteral("批量采集 %1 个搜索:%2");
inline const QString kHistoryJobSearch = QStringLiteral("第 %1 个搜索:%2");
inline const QString kHistorySearchSeparator = QStringLiteral("、");
inline const QString kHistoryMore = QStringLiteral("…");
inline const QString kHistoryBuiltInRules = QStringLiteral("内置规则");
// The states, as corvane-collect --list-runs words them, and what became of a search without a run.
inline const QString kStateRunning = QStringLiteral("进行中");
inline const QString kStateCompleted = QStringLiteral("已完成");
inline const QString kStateCancelled = QStringLiteral("已取消");
inline const QString kStateInterrupted = QStringLiteral("已中断");
inline const QString kStateAbandoned = QStringLiteral("已放弃");
inline const QString kSearchNothingFound = QStringLiteral("没有找到企业");
inline const QString kSearchProbeFailed = QStringLiteral("检测失败");
inline const QString kSearchNotStarted = QStringLiteral("未开始");
inline const QString kHistoryView = QStringLiteral("查看");
inline const QString kHistoryExport = QStringLiteral("导出…");
inline const QString kHistoryResume = QStringLiteral("继续采集");
inline const QString kHistoryDelete = QStringLiteral("删除");
inline const QString kHistoryClose = QStringLiteral("关闭");
// Forgetting the companies a run or job collected first, so 只采集新企业 collects them again.
inline const QString kHistoryForget = QStringLiteral("忘记企业…");
inline const QString kHistoryForgetTip =
    QStringLiteral("忘记这次采集最先采集到的企业:勾选“只采集新企业”时,它们会被重新采集。\n采集记录和其中的企业不变。");
// %1 keyword, %2 region; for a job %1 searches.
inline const QString kHistoryForgetRun = QStringLiteral(
    "忘记这次采集(关键词 %1,地区 %2)最先采集到的企业?\n以后勾选“只采集新企业”时,这些企业会被重新采集。采集记录不变。");
inline const QString kHistoryForgetJob = QStringLiteral(
    "忘记这个批量采集(%1 个搜索)最先采集到的企业?\n以后勾选“只采集新企业”时,这些企业会被重新采集。采集记录不变。");
inline const QString kHistoryForgetThese = QStringLiteral("忘记这些企业");
inline const QString kHistoryForgetAll = QStringLiteral("忘记全部已采集过的企业");
inline const QString kHistoryForgetCancel = QStringLiteral("取消");
// %1: how many companies were forgotten.
inline const QString kHistoryForgotten = QStringLiteral("已忘记 %1 家已采集过的企业");
inline const QString kHistoryLoading = QStringLiteral("正在读取采集记录…");
inline const QString kHistoryEmpty = QStringLiteral("没有采集记录");
inline const QString kHistoryCount = QStringLiteral("共 %1 次采集,%2 个批量采集");
inline const QString kHistoryBusy = QStringLiteral("正在采集:可以查看记录,采集结束后才能使用这些按钮。");
inline const QString kHistoryHeld = QStringLiteral("另一个程序正在使用这条记录,现在不能继续、重新采集或删除。");
inline const QString kHistoryRunOfJob = QStringLiteral("这是批量采集中的一个搜索,不能单独删除;要删除请选择整个批量采集。");
inline const QString kHistoryReading = QStringLiteral("正在读取…");
// Deleting: %1 keyword, %2 region, %3 companies; for a job %1 searches, %2 companies.
inline const QString kHistoryDeleteRun =
    QStringLiteral("删除这次采集的记录(关键词 %1,地区 %2,%3 家企业)?删除后无法恢复,也不能再继续或导出。");
inline const QString kHistoryDeleteJob =
    QStringLiteral("删除整个批量采集的记录(%1 个搜索,%2 家企业)?删除后无法恢复,也不能再继续或导出。");
inline const QString kHistoryRunHeld = QStringLiteral("这次采集正被另一个程序使用,不能删除。");
inline const QString kHistoryJobHeld = QStringLiteral("这个批量采集正被另一个程序使用,不能删除。");
inline const QString kHistoryGone = QStringLiteral("这条采集记录已经不存在。");
// The status line after a past run or job is loaded into the grid.
inline const QString kHistoryShownRun = QStringLiteral("采集记录:关键词 %1,地区 %2,共 %3 家企业");
inline const QString kHistoryShownJob = QStringLiteral("批量采集记录:%1 个搜索,共 %2 家企业");
// The two columns a job's export adds when its rows carry their search.
inline const QString kSourceKeywordHeader = QStringLiteral("来源关键词");
inline const QString kSourceRegionHeader = QStringLiteral("来源地区");

inline const QStringList kRegions = {
    QStringLiteral("海外"),     QStringLiteral("江浙沪"),   QStringLiteral("华东地区"), QStringLiteral("华南地区"),
    QStringLiteral("华中地区"), QStringLiteral("华北地区"), QStringLiteral("安徽"),     QStringLiteral("澳门"),
    QStringLiteral("北京"),     QStringLiteral("重庆"),     QStringLiteral("福建"),     QStringLiteral("广东"),
    QStringLiteral("甘肃"),     QStringLiteral("广西"),     QStringLiteral("贵州"),     QStringLiteral("河南"),
    QStringLiteral("湖北"),     QStringLiteral("河北"),     QStringLiteral("香港"),     QStringLiteral("黑龙江"),
    QStringLiteral("湖南"),     QStringLiteral("海南"),     QStringLiteral("吉林"),     QStringLiteral("江苏"),
    QStringLiteral("江西"),     QStringLiteral("辽宁"),     QStringLiteral("内蒙古"),   QStringLiteral("宁夏"),
    QStringLiteral("青海"),     QStringLiteral("四川"),     QStringLiteral("山东"),     QStringLiteral("上海"),
    QStringLiteral("陕西"),     QStringLiteral("山西"),     QStringLiteral("西藏"),     QStringLiteral("天津"),
    QStringLiteral("台湾"),     QStringLiteral("新疆"),     QStringLiteral("云南"),     QStringLiteral("浙江"),
};

// The footer: the maker's notice, address, products and contact. Neutral texts of our own.
inline const QString kMakerNotice = QStringLiteral("Corvane 版权所有");
inline const QString kMakerAddress = QStringLiteral("https://corvane.example/");
inline const QString kProductOne = QStringLiteral("Corvane企业名录采集");
inline const QString kProductTwo = QStringLiteral("Corvane邮件助手");
inline const QString kProductThree = QStringLiteral("Corvane客户管理");
inline const QString kMakerContact = QStringLiteral("客服:Corvane");

// Window geometry works in twips; 15 make one pixel.
constexpr int Px(int twips)
{
    return (twips * 2 + 15) / 30; // twips / 15, rounded to the nearest pixel
}

} // namespace corvane::window
