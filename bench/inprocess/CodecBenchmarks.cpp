// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchData.h"
#include "Benchmarks.h"
#include "ViewFixture.h"

#include "app/ZolFile.h"
#include "terminal/LogText.h"
#include "terminal/ReceiveTranslator.h"
#include "terminal/ZolCodec.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <string>
#include <utility>

// The receive translation alone, the codec on a full log both ways, and a full log loaded from
// and saved to a file.

namespace {
// The text limit of the log, so each benchmark below except translate works on as many bytes as a
// log may hold. The 1MiB in the registered names is fixed text and does not follow a change of
// this value.
constexpr qsizetype FULL = LogText::TEXT_LIMIT;
const Pattern::Kind KINDS[] = {Pattern::Kind::Lines, Pattern::Kind::NoBreak, Pattern::Kind::Mixed};

// Joins a label and the pattern's name with a slash, so that each kind of text gets a row of its
// own and can be picked by a name filter.
std::string named(const char* what, Pattern::Kind kind)
{
    return std::string(what) + "/" + BenchData::name(kind);
}

void translate(benchmark::State& state, Pattern::Kind kind)
{
    BenchData data(kind);
    // The blocks are cut from one continuous stream before the loop, so that making the pattern is
    // not timed.
    QByteArray blocks[16];
    for (QByteArray& block : blocks)
        block = data.next(1024);
    ReceiveTranslator translator;
    int i = 0;
    for (auto _ : state) {
        // Goes round the 16 blocks: the 17th iteration has i = 16 and takes block 0 again, so
        // there the stream jumps back from its byte 16,383 to its start.
        const QByteArray& block = blocks[i++ % 16];
        benchmark::DoNotOptimize(translator.translate(block.constData(), int(block.size())));
    }
    // The total over all iterations, from which the library works out bytes per second: 1,000
    // iterations count as 1,024,000 bytes.
    state.SetBytesProcessed(state.iterations() * 1024);
}

// Bytes to one block's text and back, without line breaks: the inner loops of every append,
// load, save and copy.
void decodePiece(benchmark::State& state)
{
    const QByteArray bytes = BenchData::make(Pattern::Kind::NoBreak, FULL);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZolCodec::decodePiece(bytes));
    state.SetBytesProcessed(state.iterations() * FULL);
}

void encodePiece(benchmark::State& state)
{
    // Decoded once outside the loop, so that only the way back to bytes is timed.
    const QString text = ZolCodec::decodePiece(BenchData::make(Pattern::Kind::NoBreak, FULL));
    for (auto _ : state)
        benchmark::DoNotOptimize(ZolCodec::encodePiece(text));
    // Counts the bytes the text came from, not its UTF-16 size in memory, so that the rate
    // compares directly with decodePiece's.
    state.SetBytesProcessed(state.iterations() * FULL);
}

// A full log's bytes into the document (blocks, continuation marks) and out again.
void loadIntoLog(benchmark::State& state, Pattern::Kind kind)
{
    ViewFixture fixture;
    const QByteArray bytes = BenchData::make(kind, FULL);
    for (auto _ : state) {
        fixture.view().loadBytes(bytes);
        // With the clock stopped, the log is emptied and the pending events run, so that each
        // timed load starts from an empty log. The layout and painting that the load leaves behind
        // fall in this pause too and are not in the figure.
        state.PauseTiming();
        fixture.view().loadBytes(QByteArray());
        ViewFixture::settle();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * FULL);
}

void saveFromLog(benchmark::State& state, Pattern::Kind kind)
{
    ViewFixture fixture;
    // Loaded once: saving leaves the log as it is, so every iteration saves the same text.
    fixture.load(BenchData::make(kind, FULL));
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.view().saveBytes());
    state.SetBytesProcessed(state.iterations() * FULL);
}

void fileLoad(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("full.zol");
    QString message;
    // Writes the file that the loop reads; without it there is nothing to measure, so the
    // benchmark is skipped with the reason. The folder goes with its contents when the function
    // returns.
    if (!ZolFile::save(path, BenchData::make(Pattern::Kind::Lines, FULL), message)) {
        state.SkipWithError(message.toLocal8Bit().constData());
        return;
    }
    QByteArray bytes;
    for (auto _ : state)
        if (!ZolFile::load(path, bytes, message))
            state.SkipWithError(message.toLocal8Bit().constData());
    state.SetBytesProcessed(state.iterations() * FULL);
}

void fileSave(benchmark::State& state)
{
    QTemporaryDir folder;
    // One path for all iterations: from the second one on, a save meets the file left by the one
    // before.
    const QString path = folder.filePath("full.zol");
    const QByteArray bytes = BenchData::make(Pattern::Kind::Lines, FULL);
    QString message;
    for (auto _ : state)
        if (!ZolFile::save(path, bytes, message))
            state.SkipWithError(message.toLocal8Bit().constData());
    state.SetBytesProcessed(state.iterations() * FULL);
}

// What the program does to open a file and to save its log: file and document together, and
// for the open the first layout and paint of the view.
void openFileIntoLog(benchmark::State& state, Pattern::Kind kind)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("full.zol");
    QString message;
    ZolFile::save(path, BenchData::make(kind, FULL), message);
    ViewFixture fixture;
    QByteArray bytes;
    for (auto _ : state) {
        ZolFile::load(path, bytes, message);
        fixture.view().loadBytes(bytes);
        // Settling before the clock stops is what puts layout and painting into this figure,
        // unlike in loadIntoLog. Emptying the log afterwards stays untimed.
        ViewFixture::settle();
        state.PauseTiming();
        fixture.view().loadBytes(QByteArray());
        ViewFixture::settle();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * FULL);
}

void saveLogToFile(benchmark::State& state, Pattern::Kind kind)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("full.zol");
    ViewFixture fixture;
    fixture.load(BenchData::make(kind, FULL));
    QString message;
    // Times both halves together: the document turned into bytes, then the bytes written to the
    // file.
    for (auto _ : state)
        ZolFile::save(path, fixture.view().saveBytes(), message);
    state.SetBytesProcessed(state.iterations() * FULL);
}

// Registers a benchmark of one full log, timed in milliseconds.
template <typename... Args> void registerFull(const std::string& name, Args&&... args)
{
    // Arguments after the function are kept with the benchmark and passed to it behind the state
    // when it runs; decodePiece and the other functions that take only the state are registered
    // with none.
    benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
        ->Unit(benchmark::kMillisecond);
}
} // namespace

// Only registers: the functions run later, when main calls RunSpecifiedBenchmarks.
void registerCodecBenchmarks()
{
    for (const Pattern::Kind kind : KINDS) {
        benchmark::RegisterBenchmark(named("translate_1024B", kind).c_str(), translate, kind)
            ->Unit(benchmark::kMicrosecond);
    }
    registerFull("codec_decode_piece/1MiB", decodePiece);
    registerFull("codec_encode_piece/1MiB", encodePiece);
    for (const Pattern::Kind kind : KINDS) {
        registerFull(named("codec_bytes_to_log/1MiB", kind), loadIntoLog, kind);
        registerFull(named("codec_log_to_bytes/1MiB", kind), saveFromLog, kind);
    }
    registerFull("file_load/1MiB", fileLoad);
    registerFull("file_save/1MiB", fileSave);
    for (const Pattern::Kind kind : {Pattern::Kind::Lines, Pattern::Kind::NoBreak}) {
        registerFull(named("open_file_into_log/1MiB", kind), openFileIntoLog, kind);
        registerFull(named("save_log_to_file/1MiB", kind), saveLogToFile, kind);
    }
}
