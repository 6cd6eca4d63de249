#pragma once

#include <QString>

namespace corvane::texts {

// Why a file could not be used, in the words every message about a file ends with.
inline const QString kFileNotFound = QStringLiteral("文件不存在");
inline const QString kFileNoPermission = QStringLiteral("没有访问权限");
inline const QString kFileIsFolder = QStringLiteral("这是一个文件夹,不是文件");
inline const QString kFileNotRegular = QStringLiteral("不是普通文件(可能是管道或设备)");
inline const QString kFileDiskFull = QStringLiteral("磁盘已满");
inline const QString kFileReadOnly = QStringLiteral("文件或磁盘是只读的");
inline const QString kFileInUse = QStringLiteral("文件正被另一个程序使用");
inline const QString kFileNameTooLong = QStringLiteral("文件名太长");
inline const QString kFileUnreadable = QStringLiteral("读取时出错");
inline const QString kFileUnwritable = QStringLiteral("写入时出错");

} // namespace corvane::texts
