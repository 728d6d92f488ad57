// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchData.h"
#include "Benchmarks.h"
#include "LineRatePeer.h"
#include "ViewFixture.h"

#include "serial/ComDriver.h"
#include "support/PtyPair.h"
#include "terminal/LogText.h"
#include "terminal/ZolSteps.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The cost of one tick of the view, against the size and the kind of text already in the log.
// A poll tick takes a full 1024-byte block, the most one poll reads. Each iteration's time is
// the tick plus the events it leaves behind (layout, scrolling, painting); both also show apart
// as tick_ms and events_ms; max_ms is the slowest iteration and p99_ms the 99th percentile.

namespace {
constexpr qsizetype KiB = 1024;
constexpr int BLOCK = COM_READ_MAX;
// The log grows by up to one block a tick; it is put back to its size every RELOAD_EVERY ticks.
constexpr int RELOAD_EVERY = 64;
constexpr int ITERATIONS = 512;
// 115200 baud, 8N1.
constexpr double LINE_RATE = 11520;
constexpr std::size_t LONG_LINE = 100000;

struct LogSize
{
    const char* name;
    qsizetype bytes;
};

const LogSize LOG_SIZES[] = {
    {"empty", 0},
    {"256KiB", 256 * KiB},
    // As full as the log gets while no line needs to go: the reloads keep it there.
    {"1MiB_untrimmed", LogText::TEXT_LIMIT - 2 * RELOAD_EVERY* BLOCK},
    {"full_trimming", LogText::TEXT_LIMIT},
};

class TickCounters
{
public:
    void add(const ViewFixture::TickCost& cost)
    {
        m_tick += cost.tickSeconds;
        m_events += cost.eventSeconds;
        m_max = std::max(m_max, cost.tickSeconds + cost.eventSeconds);
        m_all.push_back(cost.tickSeconds + cost.eventSeconds);
    }
    void report(benchmark::State& state) const
    {
        using benchmark::Counter;
        // Means per tick: one tick an iteration, or all the ticks of one long iteration.
        const double ticks = m_all.empty() ? 1 : double(m_all.size());
        state.counters["tick_ms"] = m_tick * 1e3 / ticks;
        state.counters["events_ms"] = m_events * 1e3 / ticks;
        state.counters["max_ms"] = Counter(m_max * 1e3);
        state.counters["p99_ms"] = Counter(percentile(0.99) * 1e3);
    }

    std::size_t ticks() const { return m_all.size(); }

private:
    // The slowest tick is often the first one, which warms the glyph cache: the 99th percentile
    // shows what a busy line meets again and again.
    double percentile(double fraction) const
    {
        if (m_all.empty())
            return 0;
        std::vector<double> sorted = m_all;
        const auto rank = sorted.begin() + std::ptrdiff_t(fraction * double(sorted.size() - 1));
        std::nth_element(sorted.begin(), rank, sorted.end());
        return *rank;
    }

    double m_tick = 0;
    double m_events = 0;
    double m_max = 0;
    std::vector<double> m_all;
};

void timedTick(benchmark::State& state, ViewFixture& fixture, int step, TickCounters& counters)
{
    const ViewFixture::TickCost cost = fixture.tick(step);
    counters.add(cost);
    state.SetIterationTime(cost.tickSeconds + cost.eventSeconds);
}

void pollTick(benchmark::State& state, Pattern::Kind kind, qsizetype logBytes)
{
    ViewFixture fixture;
    const QByteArray prefill = BenchData::make(kind, logBytes);
    BenchData incoming(kind);
    TickCounters counters;
    int sinceReload = RELOAD_EVERY;
    for (auto _ : state) {
        if (sinceReload++ == RELOAD_EVERY) {
            fixture.load(prefill);
            sinceReload = 1;
        }
        fixture.port().feed(incoming.next(BLOCK));
        timedTick(state, fixture, STEP_POLL, counters);
    }
    counters.report(state);
    state.SetBytesProcessed(state.iterations() * BLOCK);
}

// Ticks that append nothing, on a full log: the idle tick, a poll with nothing waiting, and a
// poll of a port that is not open.
void quietTick(benchmark::State& state, int step, bool portOpen)
{
    ViewFixture fixture;
    fixture.load(BenchData::make(Pattern::Kind::Lines, LogText::TEXT_LIMIT));
    if (!portOpen)
        ComClose(g_portIndex);
    TickCounters counters;
    for (auto _ : state) {
        timedTick(state, fixture, step, counters);
        if (state.iterations() % RELOAD_EVERY == 0)
            fixture.port().clearCalls(); // the fake records every call
    }
    counters.report(state);
}

// A poll with nothing waiting on a real pseudo-terminal, through the POSIX layer: the system
// calls the program makes every 40 ms while the module is quiet.
// Opens COM1 on the device at path through the POSIX layer: ZOL_COM1 names it for the open only.
bool openPty(const std::string& path)
{
    const char* previous = std::getenv("ZOL_COM1");
    const std::string saved = previous ? previous : "";
    ::setenv("ZOL_COM1", path.c_str(), 1);
    const bool opened = ComOpen(g_portIndex);
    if (previous)
        ::setenv("ZOL_COM1", saved.c_str(), 1);
    else
        ::unsetenv("ZOL_COM1");
    return opened;
}

void quietPtyPoll(benchmark::State& state)
{
    PtyPair device;
    CZolView view;
    view.resize(640, 400);
    view.show();
    ViewFixture::settle();
    if (!device.isOpen() || !openPty(device.slavePath().toStdString())) {
        state.SkipWithError("cannot open a pseudo-terminal");
        return;
    }
    TickCounters counters;
    for (auto _ : state) {
        ViewFixture::TickCost cost;
        g_step = STEP_POLL;
        const auto start = ViewFixture::Clock::now();
        view.OnTimer(ID_TICK_TIMER);
        cost.tickSeconds = ViewFixture::secondsSince(start);
        counters.add(cost);
        state.SetIterationTime(cost.tickSeconds);
    }
    counters.report(state);
    ComClose(g_portIndex);
}
// Ticks on the program's 20 ms rhythm until done, each timed with the events it leaves.
void tickEvery20Ms(CZolView& view, TickCounters* counters, const std::function<bool()>& done,
                   double timeoutSeconds)
{
    const auto start = ViewFixture::Clock::now();
    auto next = start;
    while (!done() && ViewFixture::secondsSince(start) < timeoutSeconds) {
        next += std::chrono::milliseconds(TICK_PERIOD_MS);
        std::this_thread::sleep_until(next);
        ViewFixture::TickCost cost;
        const auto tickStart = ViewFixture::Clock::now();
        view.OnTimer(ID_TICK_TIMER);
        cost.tickSeconds = ViewFixture::secondsSince(tickStart);
        const auto events = ViewFixture::Clock::now();
        ViewFixture::settle();
        cost.eventSeconds = ViewFixture::secondsSince(events);
        if (counters)
            counters->add(cost);
    }
}

CString longLine()
{
    CString line;
    for (std::size_t i = 0; i + 1 < LONG_LINE; ++i)
        line += char('a' + (i + i / 26) % 26);
    return line + '\r';
}

// The log without the line's echo: what it shows of the peer's bytes. How many came before the
// echo goes to before.
std::string logWithoutEcho(const CZolView& view, const CString& line, std::size_t& before)
{
    const QByteArray log = view.saveBytes();
    const QByteArray echo = "TX: " + QByteArray(line.data(), qsizetype(line.size())) + "\n";
    const qsizetype at = log.indexOf(echo);
    if (at < 0)
        return std::string();
    before = std::size_t(at);
    return (log.left(at) + log.mid(at + echo.size())).toStdString();
}

// A 100,000-byte line to a peer that reads it at line rate and talks to the program meanwhile:
// the ticks of the whole transmission, from the send to RTS up again, and whether both streams
// arrived whole and in order.
void longSendAtLineRate(benchmark::State& state)
{
    LineRatePeer peer(LINE_RATE, LONG_LINE);
    CZolView view;
    view.resize(640, 400);
    view.show();
    ViewFixture::settle();
    if (!peer.isOpen() || !openPty(peer.slavePath())) {
        state.SkipWithError("cannot open a pseudo-terminal");
        return;
    }
    const CString line = longLine();
    TickCounters counters;
    double sendSeconds = 0;
    for (auto _ : state) {
        peer.start();
        g_pendingCommand = line;
        g_step = STEP_RTS_OFF;
        bool rtsOnReached = false;
        const auto start = ViewFixture::Clock::now();
        tickEvery20Ms(
            view, &counters,
            [&] {
                rtsOnReached = rtsOnReached || g_step == STEP_RTS_ON;
                return rtsOnReached && g_step == STEP_IDLE;
            },
            60);
        sendSeconds = ViewFixture::secondsSince(start);
        peer.join(5000);
        // The polls that follow take the peer's last bytes.
        tickEvery20Ms(
            view, nullptr, [&] { return peer.waitingForProgram() == 0 && g_step == STEP_IDLE; }, 2);
        state.SetIterationTime(sendSeconds);
    }
    counters.report(state);
    std::size_t before = 0;
    const std::string shown = logWithoutEcho(view, line, before);
    state.counters["ticks"] = double(counters.ticks());
    state.counters["send_s"] = sendSeconds;
    state.counters["line_received_B"] = double(peer.received().size());
    state.counters["line_in_order"] = peer.received() == line ? 1 : 0;
    state.counters["peer_sent_B"] = double(peer.sent().size());
    state.counters["peer_shown_before_echo_B"] = double(before);
    state.counters["peer_in_order"] = !shown.empty() && shown == peer.sent() ? 1 : 0;
    ComClose(g_portIndex);
}

// One repaint of the whole view at the newest end of a full log: what the program pays each
// time it shows what the polls appended.
void repaintView(benchmark::State& state, Pattern::Kind kind)
{
    ViewFixture fixture;
    fixture.load(BenchData::make(kind, LogText::TEXT_LIMIT));
    for (auto _ : state) {
        const auto start = ViewFixture::Clock::now();
        fixture.view().repaint();
        state.SetIterationTime(ViewFixture::secondsSince(start));
    }
}
} // namespace

void registerTickBenchmarks()
{
    for (const Pattern::Kind kind :
         {Pattern::Kind::Lines, Pattern::Kind::NoBreak, Pattern::Kind::Mixed}) {
        for (const LogSize& size : LOG_SIZES) {
            const std::string name =
                std::string("poll_tick_1024B/") + BenchData::name(kind) + "/log:" + size.name;
            benchmark::RegisterBenchmark(name.c_str(), pollTick, kind, size.bytes)
                ->UseManualTime()
                ->Iterations(ITERATIONS)
                ->Unit(benchmark::kMillisecond);
        }
    }
    const struct
    {
        const char* name;
        int step;
        bool portOpen;
    } quiet[] = {
        {"idle_tick/log:full", STEP_IDLE, true},
        {"poll_tick_nothing_waiting/log:full", STEP_POLL, true},
        {"poll_tick_port_closed/log:full", STEP_POLL, false},
    };
    for (const auto& row : quiet) {
        benchmark::RegisterBenchmark(row.name, quietTick, row.step, row.portOpen)
            ->UseManualTime()
            ->Iterations(ITERATIONS * 8)
            ->Unit(benchmark::kMicrosecond);
    }
    for (const Pattern::Kind kind : {Pattern::Kind::Lines, Pattern::Kind::NoBreak}) {
        const std::string name = std::string("repaint_view/") + BenchData::name(kind) + "/log:full";
        benchmark::RegisterBenchmark(name.c_str(), repaintView, kind)
            ->UseManualTime()
            ->Iterations(ITERATIONS)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("poll_tick_nothing_waiting/pty", quietPtyPoll)
        ->UseManualTime()
        ->Iterations(ITERATIONS * 8)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("long_send_100000B/pty_line_rate", longSendAtLineRate)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}
