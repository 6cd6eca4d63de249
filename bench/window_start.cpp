// How long the window takes until it first handles events after show(), with a given journal:
// window_start JOURNAL_PATH (empty for none). Prints the milliseconds, and when the resume
// question came.
// window_start --make-large JOURNAL_PATH [RUNS ROWS] makes a journal of RUNS runs (100) of ROWS
// rows (30,000) each, the last one interrupted so that it is offered for resume, and exits.

#include "app/form1.h"
#include "journal/journal.h"
#include "portal/page_reader.h"
#include "portal/transfer.h"
#include "startup/app_identity.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

#include <sqlite3.h>

using namespace corvane;

namespace {

// The runs through the journal's own code, their rows and pages straight into the file: one
// transaction, nothing waited for, as a program that had collected them over months would have
// left them.
int MakeLargeJournal(const QString& path, int runs, int rowsPerRun)
{
    for (const char* side : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(side));
    QList<qint64> ids;
    {
        Journal journal;
        if (!journal.open(path)) {
            std::fprintf(stderr, "window_start: %s\n", qPrintable(journal.error()));
            return 1;
        }
        for (int run = 0; run < runs; ++run) {
            RunInfo info{QStringLiteral("关键词%1").arg(run), QStringLiteral("所有地区"), run % 2 == 0, rowsPerRun,
                         rowsPerRun / 30 + 1};
            const std::optional<qint64> id = journal.createRun(info);
            if (!id || !journal.setStatus(*id, run + 1 < runs ? RunStatus::Completed : RunStatus::Interrupted)) {
                std::fprintf(stderr, "window_start: %s\n", qPrintable(journal.error()));
                return 1;
            }
            ids.append(*id);
        }
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return 1;
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* row = nullptr;
    sqlite3_stmt* page = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO rows VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?4, ?6, ?9, ?10, ?10, ?11, ?12,"
                       " '310000', ?7, ?8, ?13)",
                       -1, &row, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO pages VALUES(?1, ?2, 30, 0)", -1, &page, nullptr);
    const QString intro = QStringLiteral("本公司是一家集研发、生产、销售于一体的现代化企业,产品远销海内外,"
                                         "以质量求生存,以信誉求发展,竭诚欢迎新老客户惠顾。")
                              .repeated(3);
    auto text = [](sqlite3_stmt* st, int at, const QString& value) {
        sqlite3_bind_text16(st, at, value.utf16(), int(value.size() * 2), SQLITE_TRANSIENT);
    };
    for (qsizetype k = 0; k < ids.size(); ++k) {
        for (int i = 0; i < rowsPerRun; ++i) {
            const int pageNo = i / 30 + 1;
            if (i % 30 == 0) {
                sqlite3_bind_int64(page, 1, ids[k]);
                sqlite3_bind_int(page, 2, pageNo);
                sqlite3_step(page);
                sqlite3_reset(page);
            }
            sqlite3_bind_int64(row, 1, ids[k]);
            sqlite3_bind_int(row, 2, pageNo);
            sqlite3_bind_int(row, 3, i % 30);
            sqlite3_bind_int(row, 4, i + 1);
            text(row, 5, QStringLiteral("http://m%1x%2.cn.alibaba.com/").arg(k).arg(i));
            text(row, 6, QStringLiteral("某某市%1号实业有限公司").arg(i));
            text(row, 7, QStringLiteral("浙江 杭州"));
            text(row, 8, QStringLiteral("五金工具、机械配件、电子元器件"));
            text(row, 9, QStringLiteral("王经理"));
            text(row, 10, QStringLiteral("0571-8%1").arg(1000000 + i));
            text(row, 11, QStringLiteral("1380000%1").arg(1000 + i % 9000));
            text(row, 12, QStringLiteral("浙江省杭州市某某区某某路%1号").arg(i));
            text(row, 13, k % 2 == 0 ? intro : QString());
            if (sqlite3_step(row) != SQLITE_DONE) {
                std::fprintf(stderr, "window_start: %s\n", sqlite3_errmsg(db));
                return 1;
            }
            sqlite3_reset(row);
        }
    }
    sqlite3_finalize(row);
    sqlite3_finalize(page);
    const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--make-large") == 0) {
        return MakeLargeJournal(QString::fromLocal8Bit(argv[2]), argc > 3 ? atoi(argv[3]) : 100,
                                argc > 4 ? atoi(argv[4]) : 30000);
    }
    QApplication app(argc, argv);
    SetApplicationIdentity();
    const QString journal = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QElapsedTimer clock;
    clock.start();
    Transfer transfer;
    PageReader pages(transfer);
    Form1 form(pages, journal);
    form.show();
    // Twice through the queue: past whatever the show itself queued.
    QTimer::singleShot(0, &app, [&] {
        QTimer::singleShot(0, &app, [&] { std::printf("shown after %lld ms\n", clock.elapsed()); });
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) || clock.elapsed() > 60000) {
            std::printf("question after %lld ms\n", clock.elapsed());
            app.quit();
        }
    });
    poll.start(5);
    QTimer::singleShot(journal.isEmpty() ? 300 : 60000, &app, &QApplication::quit);
    return app.exec();
}
