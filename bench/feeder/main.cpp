// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeederOptions.h"
#include "PtyFeeder.h"

#include <csignal>
#include <cstdio>

namespace {
// Runs one feeder: the options are parsed and the handlers installed before the device is opened,
// waited on, fed and drained. A stop signal only sets this flag, which the feeder reads through a
// pointer. The exit code is 1 for a failed open, 2 for bad options, 3 when nobody opened the
// device and 4 when it did not drain.
volatile std::sig_atomic_t g_stopRequested = 0;

void onStopSignal(int)
{
    g_stopRequested = 1;
}

void installStopHandlers()
{
    // The empty braces zero sa_flags, so SA_RESTART is off and a blocked read returns with EINTR
    // on a stop signal.
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int Run(const FeederOptions& options)
{
    PtyFeeder feeder(options, &g_stopRequested);
    std::string error;
    if (!feeder.open(error)) {
        std::fprintf(stderr, "zol-feeder: %s\n", error.c_str());
        return 1;
    }
    if (options.waitOpen && !feeder.waitForOpen(60)) {
        std::fprintf(stderr, "zol-feeder: nobody opened the device\n");
        return 3;
    }
    if (options.waitStdin && !feeder.waitForStdinLine())
        return 0;
    feeder.feed();
    const bool drained = feeder.drain();
    if (options.hold)
        feeder.hold();
    return drained ? 0 : 4;
}
} // namespace

int main(int argc, char** argv)
{
    FeederOptions options;
    std::string error;
    switch (parseFeederOptions(argc, argv, options, error)) {
    case FeederOptionsResult::Help:
        std::fputs(feederUsageText().c_str(), stdout);
        return 0;
    case FeederOptionsResult::Error:
        std::fprintf(stderr, "zol-feeder: %s\n%s", error.c_str(), feederUsageText().c_str());
        return 2;
    case FeederOptionsResult::Run:
        break;
    }
    installStopHandlers();
    return Run(options);
}
