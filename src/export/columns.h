#pragma once

#include "portal/company_record.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace corvane {

// One column of the results grid: its header and its width in twips (15 twips to a pixel at
// 96 dpi). The window's grid and every export use this one table.
struct GridColumn
{
    const char16_t* header;
    int widthTwips;
};

inline constexpr std::array<GridColumn, ColumnCount> kGridColumns{{
    {u"编号", 500},
    {u"公司名称", 3000},
    {u"联系人", 1500},
    {u"公司电话", 1500},
    {u"传真", 1500},
    {u"手机", 1500},
    {u"公司地址", 3000},
    {u"邮编", 1500},
    {u"省市", 1500},
    {u"主营", 1500},
    {u"公司介绍", 10000},
}};

inline constexpr int kHeaderRowHeightTwips = 500;

QStringList GridHeaders();
QList<int> GridColumnWidthsTwips();

} // namespace corvane
