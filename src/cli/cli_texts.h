#pragma once

#include "portal/search_urls.h"

#include <QString>

namespace corvane::texts {

// corvane-collect's own texts. %1 in the usage is the all-regions text, %2 the user's rules file;
// in the error texts, the option as given.
inline const QString kCliUsageTemplate = QStringLiteral(
    "用法: corvane-collect --keyword 关键词 [--region 地区] [--introductions] [--parallel N] [--rules 文件] [--output 文件]\n"
    "      corvane-collect --keyword 关键词 [--keyword ...] [--region 地区 ...] [--with-source] [选项]\n"
    "      corvane-collect --searches 文件 [--with-source] [选项]\n"
    "      corvane-collect --resume[=编号] [--job 作业] [--parallel N] [--rules 文件] [--output 文件]\n"
    "      corvane-collect --retry-failed[=编号] [--job 作业] [--parallel N] [--rules 文件] [--output 文件]\n"
    "      corvane-collect --list-runs [--tsv]\n"
    "      corvane-collect --export-run 编号[,编号...] [--with-source] [--output 文件]\n"
    "      corvane-collect --export-run --job 作业 [--output 文件]\n"
    "      corvane-collect --forget-known[=编号] [--job 作业]\n"
    "      corvane-collect --print-rules\n"
    "      corvane-collect --check-rules 文件夹 [--rules 文件]\n"
    "\n"
    "检测关键词在门户网站上的企业数量，然后采集每家企业的联系方式，与窗口版使用同一套采集过程。\n"
    "每次采集都记在采集记录里（与窗口版共用），中断后可以继续。\n"
    "\n"
    "  --keyword TEXT        关键词（必填，不能为空）\n"
    "  --region TEXT         地区，默认“%1”\n"
    "  --introductions       同时采集企业的详细介绍\n"
    "  --keyword、--region 可以各给出多次：每个关键词依次与每个地区组成一个搜索，\n"
    "                        全部搜索作为一个作业依次采集，每家企业只采集一次\n"
    "  --searches FILE       从 FILE 读取搜索，每行一个：关键词，可再跟一个制表符和地区\n"
    "                        （UTF-8，带不带 BOM 都可以；不是 UTF-8 的文件按 GBK 读取，\n"
    "                        即记事本的“ANSI”；空行和以 # 开头的行跳过）\n"
    "  --with-source         在十一列之后加上“来源关键词”和“来源地区”两列\n"
    "  --only-new            只采集新企业：以前任何一次采集已完整采集过的企业（按联系方式页面的\n"
    "                        网址判断）跳过，不请求它的任何页面；写出的行只有新企业，序号从 1 开始。\n"
    "                        采集记录记下这一方式，--resume 继续时沿用开始时的方式\n"
    "  --forget-known[=ID]   忘记已采集过的企业，之后的 --only-new 会重新采集它们：不给编号时\n"
    "                        全部忘记；给出编号时只忘记编号为 ID 的采集最先采集到的企业；\n"
    "                        与 --job N 一起使用时只忘记编号为 N 的作业最先采集到的企业\n"
    "  --job N               与 --resume、--retry-failed 或 --export-run 一起使用：指编号为 N 的作业\n"
    "  --output FILE         把结果写入 FILE（以 .xlsx 或 .csv 结尾），格式与窗口版导出相同；\n"
    "                        不给出时以 CSV（UTF-8，无 BOM，不加撇号）写到标准输出\n"
    "  --resume[=ID]         继续编号为 ID 的采集；不给编号时继续最近一次中断的采集\n"
    "  --retry-failed[=ID]   重新采集编号为 ID 的采集中读取失败的企业，然后写出全部结果；\n"
    "                        不给编号时取最近一次有失败的已结束采集\n"
    "  --list-runs           列出采集记录（制表符分隔，最新的在前）\n"
    "  --tsv                 与 --list-runs 一起使用：供脚本读取的格式，列名和状态为英文，\n"
    "                        列的顺序固定，以后增加的列只加在最后\n"
    "  --export-run ID       写出编号为 ID 的采集的全部结果；给出多个编号（3,5,7）时\n"
    "                        合并写出，每家企业只写一次\n"
    "  --parallel N          同时向门户网站发出最多 N 个请求（1 到 8，默认 1：一个接一个）；\n"
    "                        从 2 个开始，门户网站应答正常时逐步增加，应答 429、503 或变慢时减少\n"
    "  --verbose             同时连接数每次改变时，在标准错误输出写一行说明原因；\n"
    "                        检测失败时另写出 libcurl 的原始错误信息\n"
    "  --journal FILE        使用另一个采集记录文件\n"
    "  --no-journal          不保存采集记录（之后无法继续或重新采集）\n"
    "  --rules FILE          用 FILE 中的页面规则读取页面，代替设置文件夹中的 rules.json\n"
    "                        和内置规则；可与采集、--resume、--retry-failed 和 --check-rules 一起使用\n"
    "  --print-rules         把内置的页面规则文件写到标准输出，可以以它为底稿修改\n"
    "  --check-rules DIR     用页面规则读取 DIR 中保存的页面（*.html，GBK），逐页逐项说明能否找到；\n"
    "                        页面的种类看文件名的开头：count-、result-、member-contact-、\n"
    "                        detail-contact-、member-intro-、detail-intro-；\n"
    "                        每页都能识别时退出状态为 0，有页面无法识别时为 3\n"
    "  -h, --help            显示本说明\n"
    "\n"
    "每采集到一家企业就写出一行；标准错误输出检测结果、开始和完成的状态行。\n"
    "\n"
    "环境变量:\n"
    "  http_proxy            经由这个 HTTP 代理访问门户网站，例如\n"
    "                        http_proxy=http://127.0.0.1:8080 corvane-collect --keyword 手机\n"
    "\n"
    "页面规则文件:\n"
    "  %2\n"
    "                        存在时代替内置规则。门户网站的页面格式改变后：用 --print-rules\n"
    "                        写出内置规则，修改后保存为这个文件，再用 --check-rules 检查保存的页面\n"
    "\n"
    "退出状态:\n"
    "  0    完成（门户网站没有列出企业时也是 0）\n"
    "  1    检测失败（门户网站无法访问），或结果无法写出\n"
    "  2    参数错误\n"
    "  3    完成，但有页面在重试后仍读取失败\n"
    "  4    采集记录中没有这次采集，或它无法继续（已完成、正被另一个进程使用）\n"
    "  5    门户网站的页面格式可能已经改变，采集已停止；更新页面规则后可以继续采集\n"
    "  130  被 SIGINT 或 SIGTERM 中断；已采集的行仍会写出，最后一行说明如何继续采集\n");

inline QString CliUsage(const QString& userRulesFile)
{
    return kCliUsageTemplate.arg(QString::fromUtf16(kAllRegions), userRulesFile);
}

// After an argument error, instead of the whole usage.
inline const QString kCliSeeHelp = QStringLiteral("用法见 corvane-collect --help");
// Under a failed probe; %1 is the reason.
inline const QString kCliReason = QStringLiteral("原因:%1");
// A run stopped by SIGINT or SIGTERM: %1 its number, %2 the rows it has; the second without a
// journal. A hint how to go on follows the first.
inline const QString kCliInterrupted = QStringLiteral("采集已中断:编号 %1,已采集 %2 家企业。");
inline const QString kCliInterruptedUnjournaled = QStringLiteral("采集已中断:已采集 %1 家企业。");
inline const QString kCliRetryInterrupted = QStringLiteral("重新采集已中断:编号 %1。");
// %1: the command that goes on.
inline const QString kCliResumeHint = QStringLiteral("继续采集:%1");
inline const QString kCliRetryHint = QStringLiteral("继续重新采集:%1");
inline const QString kCliUnknownOption = QStringLiteral("未知的选项: %1");
inline const QString kCliMissingValue = QStringLiteral("选项 %1 缺少值");
inline const QString kCliUnexpectedValue = QStringLiteral("选项 %1 不带值");
inline const QString kCliRepeatedOption = QStringLiteral("选项 %1 只能给出一次");
inline const QString kCliUnexpectedArgument = QStringLiteral("多余的参数: %1");
inline const QString kCliBadEnding = QStringLiteral("--output 的文件名须以 .xlsx 或 .csv 结尾: %1");
inline const QString kCliStdoutFailed = QStringLiteral("无法写入标准输出");
inline const QString kCliOneCommand = QStringLiteral(
    "--list-runs、--export-run、--resume、--retry-failed、--print-rules 和 --check-rules 只能给出其中一个");
// %1: the option given, %2: the command it cannot go with.
inline const QString kCliNotWithCommand = QStringLiteral("选项 %1 不能与 %2 一起使用");
inline const QString kCliRulesNotHere =
    QStringLiteral("--rules 只能与采集、--resume、--retry-failed 或 --check-rules 一起使用");
inline const QString kCliNotWithJournalCommand =
    QStringLiteral("选项 %1 不能与 --list-runs、--export-run、--resume 或 --retry-failed 一起使用");
inline const QString kCliNotWithReadingCommand = QStringLiteral("选项 %1 不能与 --list-runs 或 --export-run 一起使用");
// %1: the value as given; %2: the largest allowed.
inline const QString kCliBadParallel = QStringLiteral("--parallel 须为 1 到 %2 之间的整数,不能是“%1”");
// %1, %2: the number before and after; %3: why.
inline const QString kCliConnectionsChanged = QStringLiteral("同时连接数 %1 → %2:%3");
// A long wait the portal asked for, told once as it begins; %1: its seconds.
inline const QString kCliPortalWait = QStringLiteral("门户网站要求暂停,%1 秒后继续采集");
inline const QString kCliNoJournalConflict =
    QStringLiteral("--no-journal 不能与 --journal、--list-runs、--export-run、--resume 或 --retry-failed 一起使用");
inline const QString kCliBadRunId = QStringLiteral("%1 的编号须为正整数: %2");
inline const QString kCliJournalCannotOpen = QStringLiteral("无法打开采集记录 %1: %2");
inline const QString kCliJournalCannotRead = QStringLiteral("无法读取采集记录 %1: %2");
inline const QString kCliJournalCannotWrite = QStringLiteral("无法写入采集记录 %1: %2");
// The output would overwrite the journal (or one of its side files); %1 is the output.
inline const QString kCliOutputIsJournal = QStringLiteral("--output 不能是采集记录文件本身: %1");
inline const QString kCliNothingToResume = QStringLiteral("没有可以继续的采集");
inline const QString kCliRunCompleted = QStringLiteral("编号为 %1 的采集已经完成,无需继续");
inline const QString kCliRunHeld = QStringLiteral("编号为 %1 的采集正在被另一个进程使用");
// %1: the run's number, %2 its state.
inline const QString kCliRunNotFinished = QStringLiteral("编号为 %1 的采集没有结束(%2),只能重新采集已完成或已取消的采集");
inline const QString kCliNothingToRetry = QStringLiteral("没有需要重新采集的失败企业");
inline const QString kCliRunHasNoFailures = QStringLiteral("编号为 %1 的采集没有读取失败的企业");
inline const QString kCliResuming = QStringLiteral("继续采集:关键词 %1,地区 %2,已有 %3 家企业");
inline const QString kCliListHeader = QStringLiteral("编号\t开始时间\t关键词\t地区\t介绍\t企业数\t失败页面数\t状态");
// --list-runs --tsv, for scripts: these names and this order stay; new columns go at the end.
inline const QString kCliListTsvHeader =
    QStringLiteral("id\tstarted\tkeyword\tregion\tintroductions\trows\tfailed_pages\tstate\trules_file\trules_hash");
inline const QString kCliNoRuns = QStringLiteral("没有采集记录");
inline const QString kCliTsvOnlyWithList = QStringLiteral("--tsv 只能与 --list-runs 一起使用");
// A run's state in the listing and in refusals.
inline const QString kCliStateRunning = QStringLiteral("进行中");
inline const QString kCliStateCompleted = QStringLiteral("已完成");
inline const QString kCliStateCancelled = QStringLiteral("已取消");
inline const QString kCliStateInterrupted = QStringLiteral("已中断");
inline const QString kCliStateAbandoned = QStringLiteral("已放弃");
inline const QString kCliYes = QStringLiteral("是");
inline const QString kCliNo = QStringLiteral("否");
// Jobs of several searches.
inline const QString kCliSearchesWithKeyword = QStringLiteral("--searches 不能与 --keyword 或 --region 一起使用");
inline const QString kCliJobOnlyWith = QStringLiteral(
    "--job 只能与 --export-run、--resume、--retry-failed 或 --forget-known 一起使用，且不能同时给出编号");
inline const QString kCliWithSourceOnlyWith = QStringLiteral("--with-source 只能在采集或合并写出多个采集时使用");
inline const QString kCliBadJobId = QStringLiteral("--job 的编号须为正整数: %1");
inline const QString kCliBadRunList = QStringLiteral("--export-run 的编号须为正整数，多个编号用逗号分隔: %1");
// %1: which search, %2: how many, %3: keyword, %4: region.
inline const QString kCliJobSearch = QStringLiteral("第 %1/%2 个搜索:关键词 %3,地区 %4");
// %1: companies collected, %2: duplicates skipped, %3: searches that found nothing.
inline const QString kCliJobDone = QStringLiteral("批量采集完成:共 %1 家企业,跳过重复 %2 家,%3 个搜索没有找到企业");
// Added to it when there are any: %1 searches whose probe failed; %2 pages that still failed.
inline const QString kCliJobProbesFailed = QStringLiteral(",%1 个搜索检测失败");
inline const QString kCliJobPagesFailed = QStringLiteral(",读取失败页面数:%1");
// %1: the job's number, %2: the rows it has.
inline const QString kCliJobInterrupted = QStringLiteral("批量采集已中断:作业 %1,已采集 %2 家企业。");
inline const QString kCliJobResuming = QStringLiteral("继续批量采集:作业 %1,已有 %2 家企业");
inline const QString kNoSuchJob = QStringLiteral("采集记录中没有编号为 %1 的作业");
inline const QString kCliJobCompleted = QStringLiteral("编号为 %1 的作业已经完成,无需继续");
inline const QString kCliJobHeld = QStringLiteral("编号为 %1 的作业正在被另一个进程使用");
inline const QString kCliJobUnjournaled = QStringLiteral("批量采集已中断:已采集 %1 家企业。");
inline const QString kCliOnlyNewOnlyWith = QStringLiteral("--only-new 只能在采集或 --resume 时使用");
inline const QString kCliOnlyNewNoJournal =
    QStringLiteral("--only-new 不能与 --no-journal 一起使用：已采集过的企业记在采集记录里");
// --resume --only-new of a run or job started without it.
inline const QString kCliOnlyNewNotKept =
    QStringLiteral("这次采集开始时没有使用 --only-new,继续时仍采集全部企业");
// %1: how many companies were forgotten.
inline const QString kCliForgotten = QStringLiteral("已忘记 %1 家已采集过的企业");
// The columns that follow the eleven with --with-source.
inline const QString kCliSourceKeyword = QStringLiteral("来源关键词");
inline const QString kCliSourceRegion = QStringLiteral("来源地区");
// --list-runs: the column naming a run's job, shown when a job is listed.
inline const QString kCliListJob = QStringLiteral("作业");

// %1: the characters, each once.
inline const QString kCliNotInGbk = QStringLiteral("关键词中的字符 %1 在 GBK 中没有，将按“?”发送");

// --check-rules. %1 a file name, %2 a kind's name, %3 a field's path in the rules file.
inline const QString kCheckPage = QStringLiteral("%1:%2");
inline const QString kCheckFound = QStringLiteral("  %1:找到 %2");
inline const QString kCheckFoundTimes = QStringLiteral("  %1:找到 %2 处");
inline const QString kCheckNotFound = QStringLiteral("  %1:没有找到");
// The pattern gave up on the page (the engine's limit): the field may well be there.
inline const QString kCheckMatchLimit = QStringLiteral("  %1:匹配超出限制");
inline const QString kCheckReadable = QStringLiteral("  → 可以识别");
inline const QString kCheckUnreadable = QStringLiteral("  → 无法识别");
inline const QString kCheckFileUnreadable = QStringLiteral("%1:%2,无法读取文件:%3");
inline const QString kCheckSkipped = QStringLiteral("%1:跳过,文件名的开头不是已知的页面种类");
// %1 the kind, %2 its file-name prefix, %3 pages read, %4 of them that cannot be read.
inline const QString kCheckSummary = QStringLiteral("%1(%2):读取 %3 个,无法识别 %4 个");
inline const QString kCheckSkippedCount = QStringLiteral("跳过的文件:%1 个");
inline const QString kCheckNoPages = QStringLiteral("文件夹 %1 中没有 .html 页面");
inline const QString kCheckBadFolder = QStringLiteral("--check-rules 的文件夹无法读取: %1");
inline const QString kCheckRulesUsed = QStringLiteral("页面规则:%1");
inline const QString kCheckBuiltInRules = QStringLiteral("内置规则");
inline const QString kCheckKindCount = QStringLiteral("检测页");
inline const QString kCheckKindResult = QStringLiteral("企业列表页");
inline const QString kCheckKindMemberContact = QStringLiteral("会员网站联系方式页");
inline const QString kCheckKindDetailContact = QStringLiteral("详细信息联系方式页");
inline const QString kCheckKindMemberIntro = QStringLiteral("会员网站公司介绍页");
inline const QString kCheckKindDetailIntro = QStringLiteral("详细信息公司介绍页");
// --list-runs: a run that read with a user's rules file; %1 the file.
inline const QString kCliListRulesFile = QStringLiteral("页面规则文件 %1");

} // namespace corvane::texts
