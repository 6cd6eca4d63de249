#pragma once

// Shared by the window tests: finding controls, answering message boxes, and a fake page
// source that plays the portal's search pages.

#include "app/form1.h"
#include "portal/page_source.h"
#include "portal/text_ops.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <condition_variable>
#include <mutex>

namespace corvane::testing {

template<typename T = QWidget>
T* Control(const QWidget& form, const char* name)
{
    T* widget = form.findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

// What a control shows: caption, text or current text.
inline QString TextOf(const QWidget* widget)
{
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    return {};
}

// The message box on screen, once it is there.
inline QMessageBox* WaitForMessageBox(int timeoutMs = 10000)
{
    QMessageBox* box = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box && box->isVisible();
        },
        timeoutMs);
    return box;
}

// Closes every message box shown; true if there was one.
inline bool CloseMessageBoxes()
{
    bool closed = false;
    while (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->button(QMessageBox::Ok)->click();
        QApplication::processEvents();
        closed = true;
    }
    return closed;
}

// A listed company of the fake portal. Its link is a member site, so its contact page lies
// at http://<id>.china.alibaba.com/athena/contact/<id>.html.
struct StubCompany
{
    QString id;
    QString name;
    QString province;
    QString mobile;

    QString link() const { return QStringLiteral("http://%1.china.alibaba.com/").arg(id); }
    QByteArray contactPath() const { return QStringLiteral("/athena/contact/%1.html").arg(id).toLatin1(); }
};

// `count` companies whose ids and names start with `prefix`, each with its own mobile number.
inline QList<StubCompany> Companies(const QString& prefix, int count)
{
    QList<StubCompany> companies;
    for (int i = 1; i <= count; ++i) {
        companies.append({prefix + QString::number(i), QStringLiteral("%1号测试公司%2").arg(prefix).arg(i),
                          QStringLiteral("浙江杭州"),
                          QStringLiteral("1390000%1%2").arg(prefix == u"a" ? 1 : 2).arg(i, 3, 10, QChar(u'0'))});
    }
    return companies;
}

// The path of an http URL, as a request line would carry it.
inline QByteArray PathOf(const QString& url)
{
    const qsizetype host = url.indexOf(u"://");
    const qsizetype path = host < 0 ? -1 : url.indexOf(u'/', host + 3);
    return path < 0 ? QByteArray("/") : url.mid(path).toLatin1();
}

// The fake page source for window logic: the portal's search pages as far as the window needs
// them (the count on page 1, the companies of each result page, their contact pages), with no
// HTTP and no waits. A path can be set to stall until the window cancels. Anything that must
// go over HTTP uses tools/portal instead (test_window_portal.cpp).
class FakePortal : public CancellablePageSource
{
public:
    void setCountText(const QString& countText)
    {
        std::lock_guard lock(m_mutex);
        m_countText = countText;
    }
    // Pages 1..n, each with its companies.
    void setPages(const QList<QList<StubCompany>>& pages)
    {
        std::lock_guard lock(m_mutex);
        m_pages = pages;
    }
    // Every fetch fails as the page reader reports a page still failing after its re-issues.
    void setFailing(const QString& error)
    {
        std::lock_guard lock(m_mutex);
        m_failure = error;
    }
    // A fetch of this path fails (as after its re-issues) the next `times` times.
    void failPath(const QByteArray& path, int times)
    {
        std::lock_guard lock(m_mutex);
        m_failingPaths[path] = times;
    }
    // Fetches whose path equals this wait long, or until cancelled.
    void setStalledPath(const QByteArray& path)
    {
        std::lock_guard lock(m_mutex);
        m_stalledPath = path;
    }
    // The URLs fetched, in order; a cancelled source fetches nothing.
    QStringList requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    int requestCount() const { return requests().size(); }
    void clearRequests()
    {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
    }
    bool hasRequested(const QByteArray& path) const
    {
        for (const QString& url : requests()) {
            if (PathOf(url) == path)
                return true;
        }
        return false;
    }

    static constexpr int kStallMs = 120000;

    // Result page n's path for a keyword of ASCII letters and all regions.
    static QByteArray ResultPagePath(const QByteArray& keyword, int page)
    {
        return page == 1 ? "/company/k-" + keyword + "_n-y.html"
                         : "/company/k-" + keyword + "_p-" + QByteArray::number(page) + "_n-y.html";
    }

    PageResult FetchPage(const QString& url, const FetchProgressFn& progress = {}) override
    {
        std::unique_lock lock(m_mutex);
        if (m_cancelled)
            return {QString(), false, true};
        m_requests.append(url);
        const QByteArray path = PathOf(url);
        if (!m_stalledPath.isEmpty() && path == m_stalledPath) {
            if (m_wake.wait_for(lock, std::chrono::milliseconds(kStallMs), [this] { return m_cancelled; }))
                return {QString(), false, true};
        }
        if (!m_failure.isNull()) {
            // "HTTP nnn" as the page reader words an answer with another status; anything else
            // stands for a connection that was refused.
            const bool status = m_failure.startsWith(QStringLiteral("HTTP "));
            return {QString(), true, false, m_failure, status ? TransferError::HttpStatus : TransferError::Refused,
                    status ? m_failure.mid(5).toInt() : 0};
        }
        if (auto it = m_failingPaths.find(path); it != m_failingPaths.end() && it.value() > 0) {
            --it.value();
            return {QString(), true, false, QStringLiteral("503")};
        }
        const QString text = StrReplace(path.startsWith("/company/k-") ? resultPage(pageNumberOf(path)) : contactPage(path));
        lock.unlock();
        if (progress) {
            // As the page reader reports a page that arrives in one piece.
            FetchProgress seen;
            progress(seen);
            seen.step = FetchProgress::Step::Headers;
            seen.headerBytes = 100;
            seen.contentLength = seen.headerBytes + text.size();
            progress(seen);
            seen.step = FetchProgress::Step::Body;
            seen.bodyBytes = text.size();
            seen.textLength = text.size();
            progress(seen);
        }
        return {text, false};
    }

    void cancel() override
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_wake.notify_all();
    }
    void reset() override
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = false;
    }
    void setConnections(int count) override
    {
        std::lock_guard lock(m_mutex);
        m_connections.append(count);
    }
    // Each setConnections() the window made, in order.
    QList<int> connectionsSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_connections;
    }

private:
    static int pageNumberOf(const QByteArray& path)
    {
        const int at = path.indexOf("_p-");
        if (at < 0)
            return 1;
        const int end = path.indexOf('_', at + 3);
        return path.mid(at + 3, end - at - 3).toInt();
    }

    QString resultPage(int number) const
    {
        QString page = QStringLiteral("<html>\n<body>\n");
        if (number == 1 && !m_countText.isNull())
            page += QStringLiteral("<div class=\"sm\">共找到 <em>%1</em> 条符合条件的企业</div>\n").arg(m_countText);
        // Each block is followed by filler longer than the widest capture, so the greedy
        // captures of one company never reach into the next.
        const QString filler = QStringLiteral("<p>") + QString(2100, u'x') + QStringLiteral("</p>\n");
        if (number >= 1 && number <= m_pages.size()) {
            for (const StubCompany& company : m_pages.at(number - 1)) {
                page += QStringLiteral("<div class=\"item\">\n"
                                       "  <span class=\"mundline\"><a href=\"%1\" onmousedown=\"t()\">go</a></span>\n"
                                       "  <span><a href=\"%1\" target=\"_blank\" class=\"l\">%2</a></span><span class=\"m\">m</span>\n"
                                       "  <div class=\"feedback_addressgray\"><span title=\"%3\">[%3]</span></div>\n"
                                       "  <div><div><em>主营：</em>%4</div></div><div class=\"hackbox\"></div>\n"
                                       "</div>\n")
                            .arg(company.link(), company.name, company.province,
                                 QStringLiteral("经营") + company.name + QString(90, u'y'));
                page += filler;
            }
        }
        return page + QStringLiteral("</body>\n</html>\n");
    }

    QString contactPage(const QByteArray& path) const
    {
        QString mobile;
        for (const auto& page : m_pages) {
            for (const StubCompany& company : page) {
                if (company.contactPath() == path)
                    mobile = company.mobile;
            }
        }
        if (mobile.isEmpty())
            return QStringLiteral("<html><body>no contact</body></html>");
        return QStringLiteral("<html><body><ul><li>移动电话：%1</li><li>end</li></ul></body></html>").arg(mobile);
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QString m_countText;
    QList<QList<StubCompany>> m_pages;
    QString m_failure; // null: pages are read
    QByteArray m_stalledPath;
    QHash<QByteArray, int> m_failingPaths;
    QStringList m_requests;
    bool m_cancelled = false;
    QList<int> m_connections;
};

// Probes with the keyword and waits for the probe to end (Command1 enabled again).
inline bool Probe(Form1& form, const QString& keyword)
{
    Control<QLineEdit>(form, "Text1")->setText(keyword);
    auto* command1 = Control<QPushButton>(form, "Command1");
    QTest::mouseClick(command1, Qt::LeftButton);
    return QTest::qWaitFor([&] { return command1->isEnabled(); }, 60000);
}

} // namespace corvane::testing
