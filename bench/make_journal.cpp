// make_journal PATH [RUNS] [ROWS]: a journal of RUNS completed runs of ROWS companies (default
// 100 of 30,000), for bench/window_start and bench/history_list.

#include "large_journal.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_journal PATH [RUNS] [ROWS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 100;
    const int rows = argc > 3 ? std::atoi(argv[3]) : 30000;
    QElapsedTimer clock;
    clock.start();
    if (!corvane::bench::MakeLargeJournal(QString::fromLocal8Bit(argv[1]), runs, rows))
        return 1;
    std::printf("made %d runs of %d rows in %lld ms\n", runs, rows, clock.elapsed());
    return 0;
}
