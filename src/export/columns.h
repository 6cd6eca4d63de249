#pragma once

#include "portal/company_record.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace corvane {

// One column of the results grid: its header and its width in pixels at 96 dpi. The window's
// grid and every export use this one table.
struct GridColumn
{
    const char16_t* header;
    int widthPixels;
};

inline constexpr std::array<GridColumn, ColumnCount> kGridColumns{{
    {u"编号", 33},
    {u"公司名称", 200},
    {u"联系人", 100},
    {u"公司电话", 100},
    {u"传真", 100},
    {u"手机", 100},
    {u"公司地址", 200},
    {u"邮编", 100},
    {u"省市", 100},
    {u"主营", 100},
    {u"公司介绍", 667},
}};

// The header row's height in points, the unit spreadsheets use for rows.
inline constexpr double kHeaderRowHeightPoints = 25.0;

QStringList GridHeaders();

} // namespace corvane
