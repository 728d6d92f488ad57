// SPDX-License-Identifier: GPL-3.0-or-later

#include "FuzzSupport.h"

#include "terminal/LogDocument.h"
#include "terminal/LogText.h"

#include <fuzzer/FuzzedDataProvider.h>

// The log at its limit: bytes appended in blocks the fuzzer picks to a log whose limit it picks
// too, with now and then a user's edit in between where it fits, as the view allows typing and
// pasting only within the limit. The limit is small, so that most appends trim, but each block is
// shorter than the limit, as in the program, where no poll or echo comes near the log's limit.
// The limit reaches several times LogText::BLOCK_CHARS, so that long lines held in several
// blocks joined by soft breaks are trimmed too. Checked after every append:
// - the log never passes its limit, and its kept length is the length of what it saves;
// - it saves the newest end of everything appended, byte for byte;
// - what went were the oldest whole lines, no more than needed; only the line that was last
//   before the append may be cut inside, and then by less than one block too many.

namespace {

using FuzzSupport::require;

constexpr size_t MAX_BLOCK = 1500;
constexpr qsizetype MIN_LIMIT = 16;
// One step in EDIT_ODDS + 1 is a user's edit, the others are appends.
constexpr int EDIT_ODDS = 7;
constexpr qsizetype MAX_LIMIT = 5 * LogText::BLOCK_CHARS;

struct Appended
{
    QByteArray all;    // every byte appended so far
    qsizetype cut = 0; // where the log's text begins in all
};

// Where the line that ends in the CR LF at lineEnd begins, or from, whichever is later.
qsizetype lineStart(const QByteArray& all, qsizetype lineEnd, qsizetype from)
{
    // A negative start would search from the end.
    const qsizetype before =
        lineEnd < 1 ? -1 : all.lastIndexOf(QByteArrayView("\r\n"), lineEnd - 1);
    return qMax(from, before < 0 ? 0 : before + 2);
}

void checkCut(const Appended& before, const Appended& after, qsizetype kept, qsizetype limit)
{
    const QByteArray& all = after.all;
    if (all.mid(after.cut - 2, 2) == "\r\n") {
        const qsizetype line = after.cut - lineStart(all, after.cut - 2, before.cut);
        require(line + kept > limit, "no more whole lines go than needed",
                QByteArray::number(limit), QByteArray::number(line + kept));
        return;
    }
    const qsizetype lineEnd = all.indexOf(QByteArrayView("\r\n"), after.cut - 1);
    require(lineEnd < 0 || lineEnd + 1 >= before.all.size(),
            "only the line that was last is cut inside", all.mid(after.cut - 1, 40),
            all.mid(lineEnd - 1, 40));
    require(kept > limit - LogText::BLOCK_CHARS, "a cut line loses less than a block too much",
            QByteArray::number(limit), QByteArray::number(kept));
}

void checkAppend(const Appended& before, Appended& now, const QByteArray& saved, qsizetype limit)
{
    require(saved.size() <= limit, "the log stays within its limit", QByteArray::number(limit),
            QByteArray::number(saved.size()));
    require(now.all.endsWith(saved), "the log keeps the newest bytes", now.all.right(saved.size()),
            saved);
    now.cut = now.all.size() - saved.size();
    require(now.cut >= before.cut, "text that went does not come back");
    if (now.cut > before.cut)
        checkCut(before, now, saved.size(), limit);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const qsizetype limit = input.ConsumeIntegralInRange<qsizetype>(MIN_LIMIT, MAX_LIMIT);
    const size_t maxBlock = qMin(MAX_BLOCK, size_t(limit - 1));
    LogDocument document;
    LogText log(&document);
    Appended now;
    while (input.remaining_bytes() > 0) {
        const bool edit = input.ConsumeIntegralInRange<int>(0, EDIT_ODDS) == 0;
        if (edit && log.length() + FuzzSupport::MAX_EDIT_BYTES <= limit) {
            // What the user changed is the log's text from now on.
            now.all = FuzzSupport::editAsUser(&document, input);
            now.cut = 0;
            require(log.savedBytes() == now.all, "an edit replaces its range", now.all,
                    log.savedBytes());
            continue;
        }
        const std::string block =
            input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(1, maxBlock));
        const Appended before = now;
        // As the view appends: no undo step, and the undo stack cleared.
        document.setUndoRedoEnabled(false);
        log.append(QByteArrayView(block.data(), qsizetype(block.size())), limit);
        document.setUndoRedoEnabled(true);
        now.all += QByteArray::fromStdString(block);
        const QByteArray saved = log.savedBytes();
        require(log.length() == saved.size(), "the kept length is the saved length",
                QByteArray::number(saved.size()), QByteArray::number(log.length()));
        checkAppend(before, now, saved, limit);
    }
    return 0;
}
