#pragma once

#include <QString>

namespace corvane::texts {

// The program's own texts for the probe and the run, verbatim, in one place.
inline const QString kCancel = QStringLiteral("取消");
inline const QString kCancelling = QStringLiteral("取消中");
inline const QString kProbeAgain = QStringLiteral("重新检测");
inline const QString kProbe = QStringLiteral("检测");
inline const QString kStartRun = QStringLiteral("开始采集");
inline const QString kProbing = QStringLiteral("正在收集本关键词存在的企业数量...");
inline const QString kCountPattern = QStringLiteral("共找到<em>(.{1,6})</em>条符合");
inline const QString kFoundBefore = QStringLiteral("共找到");
inline const QString kFoundMiddle = QStringLiteral("条信息!预计花费时间");
inline const QString kFoundAfter = QStringLiteral("分钟!");
inline const QString kNoneFound = QStringLiteral("共找到0条信息!");
inline const QString kProbeFailed = QStringLiteral("连接门户网站失败,请稍后重新检测!");
inline const QString kEmptyKeyword = QStringLiteral("请输入需要检测的关键词！");
inline const QString kReminderTitle = QStringLiteral("提醒");

inline const QString kRunStart = QStringLiteral("正在采集...剩余企业数:");
inline const QString kRunStartWithIntro = QStringLiteral(",离结束还有:");
inline const QString kRunStartWithoutIntro = QStringLiteral(",离结束还有间:");
inline const QString kMinutes = QStringLiteral("分钟");
inline const QString kRemaining = QStringLiteral("剩余企业数:");
inline const QString kTimeNeeded = QStringLiteral(",还需要时间:");
inline const QString kDone = QStringLiteral("采集完成,共采集到企业数:");
inline const QString kFailedPages = QStringLiteral(",读取失败页面数:");

} // namespace corvane::texts
