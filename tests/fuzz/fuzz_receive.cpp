// SPDX-License-Identifier: GPL-3.0-or-later

#include "FuzzSupport.h"

#include "serial/ComDriver.h"
#include "support/FakeComGuard.h"
#include "terminal/CZolView.h"
#include "terminal/LogDocument.h"
#include "terminal/ZolCodec.h"
#include "terminal/ZolSteps.h"

#include <QList>

#include <fuzzer/FuzzedDataProvider.h>

// The receive path from the port's input queue to the log: bytes arrive in blocks whose sizes the
// fuzzer picks (up to 2048, so that the driver's 1024-byte reads cut some of them again), and
// each block is polled into a fresh log view as the sequencer does. Checked:
// - the log holds what the module sent, NUL bytes gone and every run of CR and LF bytes as
//   exactly one line break, wherever the poll boundaries cut the runs;
// - what the log shows holds no lone CR or LF picture and no NUL;
// - the log saves every line break as CR LF, never a lone CR or LF;
// - the length the view keeps is the length of what it saves.

namespace {

using FuzzSupport::require;

constexpr size_t MAX_BLOCK = 2 * COM_READ_MAX;

bool isLineEnd(char byte)
{
    return byte == '\r' || byte == '\n';
}

// The lines the module sent: NULs dropped, then the text between runs of CR and LF.
QList<QByteArray> sentLines(const QByteArray& sent)
{
    QByteArray bytes = sent;
    bytes.replace('\0', QByteArray());
    QList<QByteArray> lines{QByteArray()};
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (!isLineEnd(bytes[i]))
            lines.last() += bytes[i];
        else if (i == 0 || !isLineEnd(bytes[i - 1]))
            lines.append(QByteArray());
    return lines;
}

// The saved log's lines: the text between CR LF pairs.
QList<QByteArray> savedLines(const QByteArray& saved)
{
    QList<QByteArray> lines{QByteArray()};
    for (qsizetype i = 0; i < saved.size(); ++i) {
        if (saved[i] == '\r' && i + 1 < saved.size() && saved[i + 1] == '\n') {
            lines.append(QByteArray());
            ++i;
        } else {
            lines.last() += saved[i];
        }
    }
    return lines;
}

bool hasLoneLineEnd(const QByteArray& saved)
{
    for (qsizetype i = 0; i < saved.size(); ++i) {
        const bool pairedCr = saved[i] == '\r' && i + 1 < saved.size() && saved[i + 1] == '\n';
        const bool pairedLf = saved[i] == '\n' && i > 0 && saved[i - 1] == '\r';
        if (isLineEnd(saved[i]) && !pairedCr && !pairedLf)
            return true;
    }
    return false;
}

bool showsControlPictureOrNul(const LogDocument* document)
{
    for (LogBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (text.contains(ZolCodec::CR_PICTURE) || text.contains(ZolCodec::LF_PICTURE) ||
            text.contains(QChar(0))) {
            return true;
        }
    }
    return false;
}

QByteArray joined(const QList<QByteArray>& lines)
{
    return lines.join("|");
}

// Polls until the port's queue is empty, one tick of STEP_POLL each.
void pollAll(CZolView& view, FakeComPlatform& port)
{
    do {
        g_step = STEP_POLL;
        view.OnTimer(ID_TICK_TIMER);
    } while (!port.queued().isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    FakeComGuard port;
    ComOpen(g_portIndex);
    CZolView view;
    QByteArray sent;
    while (input.remaining_bytes() > 0) {
        const size_t length = input.ConsumeIntegralInRange<size_t>(1, MAX_BLOCK);
        const std::string block = input.ConsumeBytesAsString(length);
        port->feed(block);
        sent += QByteArray::fromStdString(block);
        pollAll(view, port.fake());
    }
    const QByteArray saved = view.saveBytes();
    require(!saved.contains('\0'), "no NUL in the log", QByteArray(), saved);
    require(!hasLoneLineEnd(saved), "every line break saves as CR LF", QByteArray(), saved);
    require(savedLines(saved) == sentLines(sent),
            "each run of CR and LF is one line break, wherever polls cut it",
            joined(sentLines(sent)), joined(savedLines(saved)));
    require(!showsControlPictureOrNul(view.document()), "no lone CR, LF or NUL shows");
    require(view.textLength() == saved.size(), "the kept length is the saved length",
            QByteArray::number(saved.size()), QByteArray::number(view.textLength()));
    ComClose(g_portIndex);
    return 0;
}
