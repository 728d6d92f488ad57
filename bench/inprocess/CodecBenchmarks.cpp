#include "BenchData.h"
#include "Benchmarks.h"
#include "ViewFixture.h"

#include "app/ZolFile.h"
#include "terminal/LogText.h"
#include "terminal/ReceiveTranslator.h"
#include "terminal/ZolCodec.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QPlainTextEdit>
#include <QString>
#include <QTemporaryDir>

#include <string>
#include <utility>

// The receive translation alone, the codec on a full log both ways, and a full log loaded from
// and saved to a file.

namespace {
constexpr qsizetype FULL = LogText::TEXT_LIMIT;
const Pattern::Kind KINDS[] = {Pattern::Kind::Lines, Pattern::Kind::NoBreak, Pattern::Kind::Mixed};

std::string Named(const char* what, Pattern::Kind kind)
{
    return std::string(what) + "/" + BenchData::Name(kind);
}

void Translate(benchmark::State& state, Pattern::Kind kind)
{
    BenchData data(kind);
    QByteArray blocks[16];
    for (QByteArray& block : blocks)
        block = data.Next(1024);
    ReceiveTranslator translator;
    int i = 0;
    for (auto _ : state) {
        const QByteArray& block = blocks[i++ % 16];
        benchmark::DoNotOptimize(translator.Translate(block.constData(), int(block.size())));
    }
    state.SetBytesProcessed(state.iterations() * 1024);
}

// Bytes to one block's text and back, without line breaks: the inner loops of every append,
// load, save and copy.
void DecodePiece(benchmark::State& state)
{
    const QByteArray bytes = BenchData::Make(Pattern::Kind::NoBreak, FULL);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZolCodec::DecodePiece(bytes));
    state.SetBytesProcessed(state.iterations() * FULL);
}

void EncodePiece(benchmark::State& state)
{
    const QString text = ZolCodec::DecodePiece(BenchData::Make(Pattern::Kind::NoBreak, FULL));
    for (auto _ : state)
        benchmark::DoNotOptimize(ZolCodec::EncodePiece(text));
    state.SetBytesProcessed(state.iterations() * FULL);
}

// A full log's bytes into the document (blocks, continuation marks) and out again.
void LoadIntoLog(benchmark::State& state, Pattern::Kind kind)
{
    ViewFixture fixture;
    const QByteArray bytes = BenchData::Make(kind, FULL);
    for (auto _ : state) {
        fixture.View().LoadBytes(bytes);
        state.PauseTiming();
        fixture.View().clear();
        ViewFixture::Settle();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * FULL);
}

void SaveFromLog(benchmark::State& state, Pattern::Kind kind)
{
    ViewFixture fixture;
    fixture.Load(BenchData::Make(kind, FULL));
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.View().SaveBytes());
    state.SetBytesProcessed(state.iterations() * FULL);
}

void FileLoad(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("full.zol");
    QString message;
    if (!ZolFile::Save(path, BenchData::Make(Pattern::Kind::Lines, FULL), message)) {
        state.SkipWithError(message.toLocal8Bit().constData());
        return;
    }
    QByteArray bytes;
    for (auto _ : state) {
        if (!ZolFile::Load(path, bytes, message))
            state.SkipWithError(message.toLocal8Bit().constData());
    }
    state.SetBytesProcessed(state.iterations() * FULL);
}

void FileSave(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("full.zol");
    const QByteArray bytes = BenchData::Make(Pattern::Kind::Lines, FULL);
    QString message;
    for (auto _ : state) {
        if (!ZolFile::Save(path, bytes, message))
            state.SkipWithError(message.toLocal8Bit().constData());
    }
    state.SetBytesProcessed(state.iterations() * FULL);
}

// What the program does to open a file and to save its log: file and document together, and
// for the open the first layout and paint of the view.
void OpenFileIntoLog(benchmark::State& state, Pattern::Kind kind)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("full.zol");
    QString message;
    ZolFile::Save(path, BenchData::Make(kind, FULL), message);
    ViewFixture fixture;
    QByteArray bytes;
    for (auto _ : state) {
        ZolFile::Load(path, bytes, message);
        fixture.View().LoadBytes(bytes);
        ViewFixture::Settle();
        state.PauseTiming();
        fixture.View().clear();
        ViewFixture::Settle();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * FULL);
}

void SaveLogToFile(benchmark::State& state, Pattern::Kind kind)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("full.zol");
    ViewFixture fixture;
    fixture.Load(BenchData::Make(kind, FULL));
    QString message;
    for (auto _ : state)
        ZolFile::Save(path, fixture.View().SaveBytes(), message);
    state.SetBytesProcessed(state.iterations() * FULL);
}

// Registers a benchmark of one full log, timed in milliseconds.
template <typename... Args> void RegisterFull(const std::string& name, Args&&... args)
{
    benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
        ->Unit(benchmark::kMillisecond);
}
} // namespace

void RegisterCodecBenchmarks()
{
    for (const Pattern::Kind kind : KINDS) {
        benchmark::RegisterBenchmark(Named("translate_1024B", kind).c_str(), Translate, kind)
            ->Unit(benchmark::kMicrosecond);
    }
    RegisterFull("codec_decode_piece/1MiB", DecodePiece);
    RegisterFull("codec_encode_piece/1MiB", EncodePiece);
    for (const Pattern::Kind kind : KINDS) {
        RegisterFull(Named("codec_bytes_to_log/1MiB", kind), LoadIntoLog, kind);
        RegisterFull(Named("codec_log_to_bytes/1MiB", kind), SaveFromLog, kind);
    }
    RegisterFull("file_load/1MiB", FileLoad);
    RegisterFull("file_save/1MiB", FileSave);
    for (const Pattern::Kind kind : {Pattern::Kind::Lines, Pattern::Kind::NoBreak}) {
        RegisterFull(Named("open_file_into_log/1MiB", kind), OpenFileIntoLog, kind);
        RegisterFull(Named("save_log_to_file/1MiB", kind), SaveLogToFile, kind);
    }
}
