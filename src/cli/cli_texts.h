#pragma once

#include <QString>

namespace corvane::texts {

// corvane-collect's own texts. %1 in the error texts is the option as given.
inline const QString kCliUsage = QStringLiteral(
    "用法: corvane-collect --keyword 关键词 [--region 地区] [--introductions] [--output 文件]\n"
    "\n"
    "检测关键词在门户网站上的企业数量，然后采集每家企业的联系方式，与窗口版使用同一套采集过程。\n"
    "\n"
    "  --keyword TEXT    关键词（必填，不能为空）\n"
    "  --region TEXT     地区，默认“所有地区”\n"
    "  --introductions   同时采集企业的详细介绍\n"
    "  --output FILE     把结果写入 FILE（以 .xlsx 或 .csv 结尾），格式与窗口版导出相同；\n"
    "                    不给出时以 CSV（UTF-8，无 BOM，不加撇号）写到标准输出\n"
    "  -h, --help        显示本说明\n"
    "\n"
    "每采集到一家企业就写出一行；标准错误输出检测结果、开始和完成的状态行。\n"
    "\n"
    "环境变量:\n"
    "  http_proxy        经由这个 HTTP 代理访问门户网站，例如\n"
    "                    http_proxy=http://127.0.0.1:8080 corvane-collect --keyword 手机\n"
    "\n"
    "退出状态:\n"
    "  0    完成（门户网站没有列出企业时也是 0）\n"
    "  1    检测失败（门户网站无法访问），或结果无法写出\n"
    "  2    参数错误\n"
    "  3    完成，但有页面在重试后仍读取失败\n"
    "  130  被 SIGINT 或 SIGTERM 中断；已采集的行仍会写出\n");

inline const QString kCliUnknownOption = QStringLiteral("未知的选项: %1");
inline const QString kCliMissingValue = QStringLiteral("选项 %1 缺少值");
inline const QString kCliUnexpectedValue = QStringLiteral("选项 %1 不带值");
inline const QString kCliRepeatedOption = QStringLiteral("选项 %1 只能给出一次");
inline const QString kCliUnexpectedArgument = QStringLiteral("多余的参数: %1");
inline const QString kCliBadEnding = QStringLiteral("--output 的文件名须以 .xlsx 或 .csv 结尾: %1");
inline const QString kCliStdoutFailed = QStringLiteral("无法写入标准输出");

} // namespace corvane::texts
