#pragma once

#include <QString>

namespace corvane::texts {

// Why the number of requests in flight changed.
inline const QString kLimitRefusedWithWait = QStringLiteral("门户网站应答 %1 并要求等待 %2 秒");
inline const QString kLimitRefused = QStringLiteral("门户网站应答 %1,等待 %2 秒");
inline const QString kLimitSlower = QStringLiteral("最近 %1 个应答平均 %2 毫秒,超过开始时 %3 毫秒的两倍");
inline const QString kLimitClean = QStringLiteral("连续 %1 个正常应答");

// Why a page rules file is refused, verbatim; both front ends show them.
// %1 the file, %2 where in it, %3 why.
inline const QString kRulesError = QStringLiteral("页面规则文件 %1 有误:%2:%3");
inline const QString kRulesUnreadable = QStringLiteral("无法读取页面规则文件 %1:%2");
inline const QString kRulesMissingFile = QStringLiteral("页面规则文件 %1 不存在");
inline const QString kAtLine = QStringLiteral("第 %1 行");
inline const QString kWholeFile = QStringLiteral("整个文件");
inline const QString kNotJson = QStringLiteral("不是有效的 JSON(%1)");
inline const QString kLargerThan4Mib = QStringLiteral("文件大于 4 MiB");
inline const QString kMissing = QStringLiteral("缺少这一项");
inline const QString kUnknownKey = QStringLiteral("未知的项");
inline const QString kNotObject = QStringLiteral("应为对象 {...}");
inline const QString kNotText = QStringLiteral("应为文本 \"...\"");
inline const QString kNotTrueFalse = QStringLiteral("应为 true 或 false");
inline const QString kNotList = QStringLiteral("应为清理步骤的列表 [...]");
inline const QString kBadPattern = QStringLiteral("正则表达式无法编译(%1,在第 %2 个字符处)");
inline const QString kNoCapture = QStringLiteral("正则表达式中没有捕获组 (...),字段取的是第一个捕获组");
// %1 the step named, %2 the steps there are, joined with kStepSeparator.
inline const QString kUnknownStep = QStringLiteral("未知的清理步骤“%1”,可用的有 %2");
inline const QString kStepSeparator = QStringLiteral("、");
// A key written twice would leave one of the two unread, and no telling which was meant; %1 the
// line of the second.
inline const QString kDuplicateKey = QStringLiteral("这一项写了不止一次(第 %1 行又写了一次),每一项只能写一次");

} // namespace corvane::texts
