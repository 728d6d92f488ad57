// SPDX-License-Identifier: GPL-3.0-or-later

// The log store's memory and append speed for a full log: lines of a given length appended as
// the port delivers them (bytes, then a line break, undo off), the oldest lines removed from
// the front once the log is past its limit. Prints the heap that the store holds per saved
// character and per block (glibc's mallinfo2), and the time per appended byte.
//
//   zol-bench-logstore [line length] [limit] [view|split|paste]     (defaults: 78, 0xFFFFF)
//
// "view" asks for the row count after each append, as the view does when it flushes; "split"
// also has each line's CR come with the line and its LF with the next one, so that the log
// joins them into a line break after the fact, as LogText does. "paste" then times a paste of
// 50,000 short lines at the start of a log half as full.

#include "terminal/LogCursor.h"
#include "terminal/LogDocument.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {
// Small blocks from the arena, and the large ones that malloc maps on their own.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Appends lines until the log has been full for as long again, trimming as a full log does.
void fill(LogDocument& document, int lineLength, qsizetype limit, bool view, bool split,
          qsizetype* appended)
{
    QByteArray line(lineLength, 'x');
    for (int i = 0; i < lineLength; i += 7)
        line[i] = char('a' + i % 26);
    qsizetype saved = 0;
    while (*appended < 2 * limit) {
        document.beginEditBlock();
        const int end = document.characterCount() - 1;
        if (!split) {
            document.insertBytes(end, line);
            document.insertBreak(document.characterCount() - 1, LogDocument::Break::Hard);
        } else {
            if (end > 0) {
                document.remove(end - 1, end);
                document.insertBreak(end - 1, LogDocument::Break::Hard);
            }
            document.insertBytes(document.characterCount() - 1, line + '\r');
        }
        document.endEditBlock();
        if (view)
            (void)document.lineCount();
        saved += lineLength + 2;
        *appended += lineLength + 2;
        if (saved > limit) {
            const int cut = document.findBlockByNumber(1).position();
            document.remove(0, cut);
            saved -= lineLength + 2;
        }
    }
}
// A user's paste of many short lines at the start of a log half as full: one edit, one undo
// step, which should cost what the text after it costs to move once.
void timePaste(int lineLength, qsizetype limit)
{
    LogDocument document;
    document.setUndoRedoEnabled(false);
    QByteArray line(lineLength, 'x');
    while (document.characterCount() + lineLength < limit / 2) {
        document.insertBytes(document.characterCount() - 1, line);
        document.insertBreak(document.characterCount() - 1, LogDocument::Break::Hard);
    }
    document.setUndoRedoEnabled(true);
    const QString paste = QStringLiteral("ab\n").repeated(50000);
    LogCursor cursor(&document);
    QElapsedTimer timer;
    timer.start();
    cursor.insertText(paste);
    std::printf("paste of 50,000 lines at the start of %d characters: %.1f ms\n",
                document.characterCount() - int(paste.size()), double(timer.nsecsElapsed()) / 1e6);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int lineLength = argc > 1 ? std::atoi(argv[1]) : 78;
    const qsizetype limit = argc > 2 ? std::strtoll(argv[2], nullptr, 0) : 0xFFFFF;
    const QByteArray mode = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    const bool split = mode == "split";
    const bool view = split || mode == "view";
    const size_t before = heapInUse();
    auto* document = new LogDocument;
    document->setUndoRedoEnabled(false);
    qsizetype appended = 0;
    QElapsedTimer timer;
    timer.start();
    fill(*document, lineLength, limit, view, split, &appended);
    const qint64 elapsed = timer.nsecsElapsed();
    const size_t held = heapInUse() - before;
    const qsizetype saved = document->savedLength(0, document->characterCount() - 1);
    std::printf("line length %d, %lld saved characters in %d blocks\n", lineLength,
                static_cast<long long>(saved), document->blockCount());
    std::printf("heap held: %zu bytes = %.3f a saved character, %.1f a block beyond its "
                "characters\n",
                held, double(held) / double(saved),
                double(held - size_t(document->textCharacters())) / document->blockCount());
    std::printf("appending: %.1f ns a byte, front trims included\n",
                double(elapsed) / double(appended));
    delete document;
    if (mode == "paste")
        timePaste(lineLength, limit);
    return 0;
}
