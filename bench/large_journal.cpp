/*
 * Writes a throwaway journal of completed runs through the Journal class itself. Each run is
 * created first. Its pages and rows are then put inside one transaction, which is committed before
 * the run is marked completed. The first failed step stops the whole job, with the journal's error
 * on standard error.
 */
#include "large_journal.h"

#include "journal/journal.h"

#include <algorithm>
#include <cstdio>

namespace corvane::bench {

bool MakeLargeJournal(const QString& path, int runs, int rows)
{
    Journal journal;
    if (!journal.open(path)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(journal.error()));
        return false;
    }
    // Speed over safety: a journal that is thrown away afterwards.
    journal.setDurable(false);
    // Rows per page; the last page of a run takes the remainder.
    constexpr int kPerPage = 30;
    for (int r = 0; r < runs; ++r) {
        const QString keyword = QStringLiteral("阀门%1").arg(r);
        // Pages rounded up: 30,000 rows give 1,000 pages, 31 rows give 2, and 0 rows give none.
        const int pages = (rows + kPerPage - 1) / kPerPage;
        const std::optional<qint64> id = journal.createRun({keyword, QStringLiteral("浙江"), false, rows, pages});
        // One transaction per run. It begins only when createRun returned an id, and ok carries
        // the first failure out of both loops.
        bool ok = id && journal.begin();
        for (int p = 1; ok && p <= pages; ++p) {
            // A page holds 30 entries except the last one: 31 rows give 30, then 1.
            const int entries = std::min(kPerPage, rows - (p - 1) * kPerPage);
            ok = journal.putPage(*id, {p, entries, false});
            for (int i = 0; ok && i < entries; ++i) {
                // Serials count from 1 across the whole run, so page 2, position 0 is serial 31.
                const int serial = (p - 1) * kPerPage + i + 1;
                const QString company = QStringLiteral("%1-%2").arg(r).arg(serial);
                CollectedRow row;
                row.page = p;
                row.position = i;
                row.entry = {QStringLiteral("http://c%1.china.alibaba.com/").arg(company),
                             QStringLiteral("杭州%1阀门有限公司").arg(company), QStringLiteral("浙江杭州"),
                             QStringLiteral("球阀、闸阀、截止阀、止回阀")};
                // The numbers take the serial modulo 10000, zero-padded to four digits: serial 31
                // gives 0031.
                row.record = CompanyRecord{{QString::number(serial), row.entry.name, QStringLiteral("王先生"),
                                            QStringLiteral("0571-8888%1").arg(serial % 10000, 4, 10, QChar(u'0')),
                                            QStringLiteral("0571-8888%1").arg(serial % 10000, 4, 10, QChar(u'0')),
                                            QStringLiteral("1390571%1").arg(serial % 10000, 4, 10, QChar(u'0')),
                                            QStringLiteral("浙江省杭州市余杭区文一西路%1号").arg(serial),
                                            QStringLiteral("311100"), QStringLiteral("浙江杭州"), row.entry.mainBusiness,
                                            QString()}};
                ok = journal.putRow(*id, row);
            }
        }
        // Commit and status follow only a run whose writes all succeeded; any failure returns
        // false, and later runs are never written.
        ok = ok && journal.commit() && journal.setStatus(*id, RunStatus::Completed);
        if (!ok) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(journal.error()));
            return false;
        }
    }
    return true;
}

} // namespace corvane::bench
