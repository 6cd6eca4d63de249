#pragma once

// A page source for engine logic: result pages of the search "kw" in all regions list
// perPage[n-1] member-site companies, and each company's contact page gives its address as
// "p<page>c<index>", so every row tells which company it is. For anything over HTTP use the
// local portal (tools/portal) instead.

#include "portal/page_source.h"
#include "portal/search_urls.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <atomic>
#include <functional>

namespace corvane::testing {

class FakeListing : public PageSource
{
public:
    static QString Keyword() { return QStringLiteral("kw"); }
    static QString Region() { return QString::fromUtf16(kAllRegions); }
    static QString ResultUrl(int page) { return BuildResultPageUrl(Keyword(), Region(), page); }
    static QString Member(int page, int index) { return QStringLiteral("p%1c%2").arg(page).arg(index); }
    static QString ContactUrl(int page, int index)
    {
        return QStringLiteral("http://%1.cn.example/athena/contact/%1.html").arg(Member(page, index));
    }
    static QString ProfileUrl(int page, int index)
    {
        return QStringLiteral("http://%1.cn.example/athena/companyprofile/%1.html").arg(Member(page, index));
    }

    QList<int> perPage;
    QStringList requests;
    // URLs that fail (after re-issuing) this many more times; a negative count fails always.
    QHash<QString, int> failing;
    // URLs that fail but whose page is still read, as a 404 with a body is.
    QStringList failingWithBody;
    // Contact pages answered without any field on them, as for a member whose details are hidden.
    QStringList hiddenContacts;
    std::function<void(const QString&)> onFetch; // runs inside a fetch, like a click would
    const std::atomic<bool>* keepRunning = nullptr; // when set, a stop cuts company fetches short

    void failAlways(const QString& url) { failing[url] = -1; }

    PageResult FetchPage(const QString& url, const FetchProgressFn& = {}) override
    {
        requests.append(url);
        if (onFetch)
            onFetch(url);
        if (keepRunning && !keepRunning->load() && !url.startsWith(SearchBase()))
            return {QString(), false, true};
        if (auto it = failing.find(url); it != failing.end() && it.value() != 0) {
            if (it.value() > 0)
                --it.value();
            return {QString(), true};
        }
        for (int page = 1; page <= perPage.size(); ++page) {
            if (url == ResultUrl(page))
                return {ResultPage(page, perPage.value(page - 1)), failingWithBody.contains(url)};
            for (int index = 0; index < perPage[page - 1]; ++index) {
                if (url == ContactUrl(page, index) && hiddenContacts.contains(url))
                    return {QStringLiteral("<div>联系方式未公开</div>"), false};
                if (url == ContactUrl(page, index))
                    return {QStringLiteral("地&nbsp;&nbsp;&nbsp;&nbsp;址：%1</li>").arg(Member(page, index)), false};
                if (url == ProfileUrl(page, index))
                    return {QStringLiteral("公司介绍</span></div>介绍%1<divstyle=\"clear:both\">").arg(Member(page, index)),
                            false};
            }
        }
        return {};
    }

    static QString ResultPage(int page, int companies)
    {
        QString text;
        for (int i = 0; i < companies; ++i) {
            text += QStringLiteral("<li><divclass=\"mundline\"><ahref=\"http://%1.cn.example/\"onmousedown=\"x\">")
                        .arg(Member(page, i));
            text += QString(100, u'.'); // keeps the bounded link pattern from reaching the next block
        }
        return text;
    }
};

} // namespace corvane::testing
