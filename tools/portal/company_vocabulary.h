#pragma once

// The words the generated companies are made of, and the builder that writes their markup.

#include "company_generator.h"

#include <QAnyStringView>
#include <QString>

namespace corvane::portal {

struct Place
{
    const char16_t* province;
    const char16_t* city;
    const char16_t* area; // without the trunk 0
    const char16_t* postcode;
    const char16_t* district;
};

inline const Place kPlaces[] = {
    {u"浙江", u"杭州", u"571", u"310012", u"西湖区"}, {u"浙江", u"宁波", u"574", u"315010", u"海曙区"},
    {u"浙江", u"温州", u"577", u"325000", u"鹿城区"}, {u"浙江", u"金华", u"579", u"322000", u"义乌市"},
    {u"广东", u"深圳", u"755", u"518000", u"宝安区"}, {u"广东", u"广州", u"20", u"510000", u"白云区"},
    {u"广东", u"东莞", u"769", u"523000", u"长安镇"}, {u"江苏", u"苏州", u"512", u"215000", u"吴中区"},
    {u"江苏", u"无锡", u"510", u"214000", u"滨湖区"}, {u"山东", u"青岛", u"532", u"266000", u"城阳区"},
    {u"福建", u"厦门", u"592", u"361000", u"湖里区"}, {u"福建", u"泉州", u"595", u"362000", u"晋江市"},
    {u"上海", u"上海", u"21", u"200000", u"松江区"},  {u"北京", u"北京", u"10", u"100000", u"朝阳区"},
    {u"河北", u"石家庄", u"311", u"050000", u"桥西区"}, {u"湖北", u"武汉", u"27", u"430000", u"江汉区"},
};

struct Industry
{
    const char16_t* name;
    const char16_t* products[5];
};

inline const Industry kIndustries[] = {
    {u"阀门", {u"闸阀", u"截止阀", u"球阀", u"蝶阀", u"止回阀"}},
    {u"电子", {u"电子元件", u"连接器", u"电源适配器", u"LED灯珠", u"继电器"}},
    {u"五金", {u"五金工具", u"紧固件", u"不锈钢门锁", u"合页", u"拉手"}},
    {u"纺织", {u"针织面料", u"涤纶布", u"家纺", u"床上用品", u"窗帘布"}},
    {u"塑胶", {u"塑料制品", u"注塑件", u"塑胶袋", u"包装材料", u"PVC管"}},
    {u"机械", {u"包装机械", u"数控机床", u"液压泵", u"减速机", u"输送机"}},
    {u"服饰", {u"女装", u"针织衫", u"T恤", u"羽绒服", u"童装"}},
    {u"照明", {u"LED灯具", u"节能灯", u"路灯", u"吸顶灯", u"射灯"}},
    {u"化工", {u"涂料", u"胶粘剂", u"助剂", u"树脂", u"油墨"}},
    {u"包装", {u"纸箱", u"彩盒", u"手提袋", u"标签", u"胶带"}},
};

inline const char16_t* const kBrands[] = {u"恒通", u"华兴", u"瑞丰", u"恒达", u"金鹏", u"宏远", u"鑫源", u"永盛",
                                   u"天成", u"明辉", u"博雅", u"嘉禾", u"凯达", u"新颖", u"佳美", u"荣昌"};
inline const char16_t* const kSuffixes[] = {u"有限公司", u"有限责任公司", u"实业有限公司", u"厂", u"制品厂", u"贸易商行"};
inline const char16_t* const kSurnames[] = {u"王", u"李", u"张", u"刘", u"陈", u"杨", u"赵", u"黄", u"周", u"吴", u"徐", u"孙"};
inline const char16_t* const kGivenNames[] = {u"建国", u"明", u"丽华", u"伟", u"芳", u"强", u"静", u"海涛", u"晓燕", u"志强"};
inline const char16_t* const kPositions[] = {u"销售经理", u"总经理", u"业务部 经理", u"采购部 经理", u"外贸业务员", u"厂长"};
inline const char16_t* const kStreets[] = {u"文三路", u"人民路", u"解放路", u"中山西路", u"建设大道", u"长江路", u"工业大道", u"科技路"};
inline const char16_t* const kExtras[] = {u"加工定制", u"来样订做", u"OEM贴牌", u"外贸出口", u"厂家直销", u"现货批发"};

inline QString Str(const char16_t* s)
{
    return QString::fromUtf16(s);
}

// Builds a stretch of markup and, beside it, what capturing and cleaning must turn it into.
class MarkupBuilder
{
public:
    // Markup the cleaning removes (tags, script blocks, blanks between tags).
    MarkupBuilder& tag(QAnyStringView html)
    {
        m_markup.html += html.toString();
        return *this;
    }
    // Visible text: it survives as it reads once the page's whitespace is gone.
    MarkupBuilder& text(QAnyStringView html)
    {
        const QString s = html.toString();
        m_markup.html += s;
        m_markup.text += Compact(s);
        return *this;
    }
    // Markup that cleans to something else (entities, sentences the cleaning drops).
    MarkupBuilder& both(QAnyStringView html, QAnyStringView text)
    {
        m_markup.html += html.toString();
        m_markup.text += text.toString();
        return *this;
    }
    Markup done() const { return m_markup; }

private:
    Markup m_markup;
};

} // namespace corvane::portal
