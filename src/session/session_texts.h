#pragma once

#include <QString>

namespace corvane::texts {

// What is wrong with a list of searches read from a file, for both front ends. The names keep
// the command line's prefix, where the list was first read. %1: the file as given, %2: the line (from 1).
inline const QString kCliSearchesUnreadable = QStringLiteral("无法读取搜索列表 %1: %2");
inline const QString kCliSearchesNotUtf8 = QStringLiteral("搜索列表 %1 既不是 UTF-8 也不是 GBK 文本");
inline const QString kCliSearchesEmpty = QStringLiteral("搜索列表 %1 中没有搜索");
inline const QString kCliSearchesNoKeyword = QStringLiteral("搜索列表 %1 第 %2 行没有关键词");
inline const QString kCliSearchesControl = QStringLiteral("搜索列表 %1 第 %2 行含有控制字符");
inline const QString kCliSearchesTooManyFields =
    QStringLiteral("搜索列表 %1 第 %2 行的字段多于两个（关键词，制表符，地区）");

} // namespace corvane::texts
