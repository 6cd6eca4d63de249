#pragma once

#include <QString>

namespace corvane::texts {

// The probe's and the run's own texts, verbatim, in one place; both front ends show them.
inline const QString kFoundBefore = QStringLiteral("共找到");
inline const QString kFoundMiddle = QStringLiteral("条信息!预计花费时间");
inline const QString kFoundAfter = QStringLiteral("分钟!");
inline const QString kNoneFound = QStringLiteral("共找到0条信息!");
inline const QString kProbeFailed = QStringLiteral("连接门户网站失败,请稍后重新检测!");
// A search whose address cannot be sent; the reason follows.
inline const QString kProbeNotSent = QStringLiteral("无法发出检测请求!");
// Why a page could not be read, shown with the failure (FailureReason picks one).
inline const QString kReasonRefused = QStringLiteral("门户网站或代理服务器拒绝了连接,或网络不通");
inline const QString kReasonTimedOut = QStringLiteral("门户网站长时间没有应答");
inline const QString kReasonHostNotFound = QStringLiteral("找不到门户网站的地址,请检查网络连接");
inline const QString kReasonReset = QStringLiteral("连接中途断开,门户网站的应答不完整");
inline const QString kReasonProxyFailed = QStringLiteral("代理服务器出错,请检查代理设置(http_proxy)");
// %1: the largest page, in MiB.
inline const QString kReasonTooLarge = QStringLiteral("页面太大,超过 %1 MiB");
// %1: the status the portal answered with.
inline const QString kReasonHttpStatus = QStringLiteral("门户网站应答 HTTP %1,不是所需的页面");
inline const QString kReasonOther = QStringLiteral("读取门户网站的页面时出错");
inline const QString kReasonSearchTooLong = QStringLiteral("关键词或地区过长,网址超出了长度上限");
inline const QString kReasonMatchLimit = QStringLiteral("页面规则的正则表达式在页面上匹配超出限制,请简化页面规则");
// The probe's page came, but the rules could not read the count on it.
inline const QString kProbeUnreadable = QStringLiteral("无法读取检测页上的企业数量!");
// The probe needs a keyword; each front end checks before it starts one.
inline const QString kEmptyKeyword = QStringLiteral("请输入需要检测的关键词！");

inline const QString kRunStart = QStringLiteral("正在采集...剩余企业数:");
inline const QString kRunStartWithIntro = QStringLiteral(",离结束还有:");
inline const QString kRunStartWithoutIntro = QStringLiteral(",离结束还有间:");
inline const QString kMinutes = QStringLiteral("分钟");
inline const QString kRemaining = QStringLiteral("剩余企业数:");
inline const QString kTimeNeeded = QStringLiteral(",还需要时间:");
inline const QString kDone = QStringLiteral("采集完成,共采集到企业数:");
// A run that passes over the companies collected before: %1 new ones, %2 passed over.
inline const QString kDoneNew = QStringLiteral("采集完成,共采集到新企业数:%1,已采集过的企业 %2 家");
// A job that passes over them: %1 new companies, %2 passed over as collected before (by an
// earlier run or an earlier search of the job), %3 searches that found nothing.
inline const QString kJobDoneNew =
    QStringLiteral("批量采集完成,共采集到新企业数:%1,已采集过的企业 %2 家,%3 个搜索没有找到企业");
inline const QString kFailedPages = QStringLiteral(",读取失败页面数:");

// A run stopped because the portal's pages no longer read as the rules expect.
inline const QString kLayoutChanged = QStringLiteral("门户网站的页面格式可能已经改变:%1。请更新页面规则后继续采集。");
// %1: how many companies in a row.
inline const QString kLayoutContactPages = QStringLiteral("连续 %1 家企业的联系方式页面无法识别");
inline const QString kLayoutFirstPage = QStringLiteral("第 1 页企业列表无法识别");

// Collecting a run's failed companies again: %1 items left; then how many came good and how
// many still fail.
inline const QString kRetryProgress = QStringLiteral("正在重新采集失败的企业:剩余 %1 个");
inline const QString kRetryDone = QStringLiteral("重新采集完成:成功 %1 个,仍然失败 %2 个");

} // namespace corvane::texts
