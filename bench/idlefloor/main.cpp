// SPDX-License-Identifier: GPL-3.0-or-later

// The cost of waking every 20 ms and doing nothing, against which zol's idle figure is read.
//   zol-idle-floor timerfd   a plain POSIX loop on a 20 ms timerfd: what the kernel charges
//   zol-idle-floor qt        a shown Qt Widgets window with one 20 ms precise timer and an
//                            empty handler: what the toolkit's event loop adds
// Both run until they are killed.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
constexpr int PERIOD_MS = 20;

int runTimerfd()
{
    const int timer = timerfd_create(CLOCK_MONOTONIC, 0);
    if (timer < 0) {
        std::perror("timerfd_create");
        return 1;
    }
    const timespec period{0, PERIOD_MS * 1000000L};
    const itimerspec spec{period, period};
    if (timerfd_settime(timer, 0, &spec, nullptr) != 0) {
        std::perror("timerfd_settime");
        return 1;
    }
    for (;;) {
        std::uint64_t expirations = 0;
        if (read(timer, &expirations, sizeof expirations) < 0) {
            std::perror("read");
            return 1;
        }
    }
}

int runQt(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(480, 320);
    window.show();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start(PERIOD_MS);
    return app.exec();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "timerfd") == 0)
        return runTimerfd();
    if (argc == 2 && std::strcmp(argv[1], "qt") == 0)
        return runQt(argc, argv);
    std::fprintf(stderr, "usage: zol-idle-floor timerfd|qt\n");
    return 2;
}
