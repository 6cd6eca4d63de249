#pragma once

// Shared by the window tests: finding controls, answering message boxes, and a small stand-in
// for the portal's search pages served by the loopback server.

#include "app/form1.h"
#include "portal/transfer.h"
#include "loopback_server.h"
#include "scoped_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStringEncoder>
#include <QTest>

#include <mutex>

namespace corvane::testing {

using loopback::HttpRequest;
using loopback::HttpResponse;
using loopback::HttpServer;

inline QByteArray Gbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// Short waits so failing transfers end in well under a second.
inline TransferSettings QuickTransferSettings()
{
    TransferSettings settings;
    settings.idleTimeoutMs = 5000;
    settings.totalTimeoutMs = 20000;
    settings.retries = 1;
    settings.retryWaitsMs = {20};
    settings.maxRetryAfterMs = 20;
    return settings;
}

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

// A listed company of the stand-in portal. Its link is a member site, so its contact page
// lies at http://<id>.china.alibaba.com/athena/contact/<id>.html.
struct StubCompany
{
    QString id;
    QString name;
    QString province;
    QString mobile;

    QString link() const { return QStringLiteral("http://%1.china.alibaba.com/").arg(id); }
    QByteArray contactPath() const { return QStringLiteral("/athena/contact/%1.html").arg(id).toLatin1(); }
};

// The search pages of the portal, as far as the window needs them: the count on page 1, the
// companies of each result page, the companies' contact pages. A path can be set to stall.
class StubPortal
{
public:
    StubPortal()
        : m_server([this](const HttpRequest& request) { return answer(request); })
    {
    }

    HttpServer& server() { return m_server; }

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
    void setStatus(int status)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
    }
    // Requests whose path equals this wait long before any answer.
    void setStalledPath(const QByteArray& path)
    {
        std::lock_guard lock(m_mutex);
        m_stalledPath = path;
    }
    bool hasRequested(const QByteArray& path) const
    {
        for (const HttpRequest& request : m_server.requests()) {
            if (request.path() == path)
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

private:
    HttpResponse answer(const HttpRequest& request)
    {
        std::lock_guard lock(m_mutex);
        const QByteArray path = request.path();
        HttpResponse response;
        if (path.startsWith("/company/k-")) {
            response = HttpResponse::withStatus(m_status, Gbk(resultPage(pageNumberOf(path))));
        } else {
            QString mobile;
            for (const auto& page : m_pages) {
                for (const StubCompany& company : page) {
                    if (company.contactPath() == path)
                        mobile = company.mobile;
                }
            }
            response = HttpResponse::withStatus(m_status, Gbk(contactPage(mobile)));
        }
        if (!m_stalledPath.isEmpty() && path == m_stalledPath)
            response.stallMs = kStallMs;
        return response;
    }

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

    static QString contactPage(const QString& mobile)
    {
        if (mobile.isEmpty())
            return QStringLiteral("<html><body>no contact</body></html>");
        return QStringLiteral("<html><body><ul><li>移动电话：%1</li><li>end</li></ul></body></html>").arg(mobile);
    }

    mutable std::mutex m_mutex;
    QString m_countText;
    QList<QList<StubCompany>> m_pages;
    int m_status = 200;
    QByteArray m_stalledPath;
    HttpServer m_server;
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
