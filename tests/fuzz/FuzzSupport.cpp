// SPDX-License-Identifier: GPL-3.0-or-later

#include "FuzzSupport.h"

#include "terminal/LogCursor.h"
#include "terminal/LogDocument.h"

#include <QApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Each typed character saves as one byte, a line break as two.
constexpr size_t MAX_TYPED = FuzzSupport::MAX_EDIT_BYTES / 2;

} // namespace

namespace FuzzSupport {

QString userText(FuzzedDataProvider& input)
{
    // A paste turns CR and CR LF into LF before the text reaches the log.
    const std::string raw = input.ConsumeRandomLengthString(MAX_TYPED);
    QString text;
    for (const char byte : raw)
        text += byte == '\r' ? QChar('\n') : QChar(uchar(byte));
    return text;
}

QByteArray savedForm(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text)
        bytes += c == QLatin1Char('\n') ? QByteArray("\r\n") : QByteArray(1, char(c.unicode()));
    return bytes;
}

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "zol-fuzz";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: libFuzzer leaves by exit(), after which Qt must not tear down windows.
    new QApplication(argc, argv);
}

void require(bool holds, const char* property, const QByteArray& wanted, const QByteArray& got)
{
    if (holds)
        return;
    std::fprintf(stderr, "\nproperty violated: %s\n", property);
    if (!wanted.isEmpty() || !got.isEmpty()) {
        std::fprintf(stderr, "expected: \"%s\"\nactual:   \"%s\"\n",
                     escaped(wanted.left(400)).constData(), escaped(got.left(400)).constData());
    }
    std::abort();
}

QByteArray escaped(const QByteArray& bytes)
{
    QByteArray text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (byte == '\r')
            text += "\\r";
        else if (byte == '\n')
            text += "\\n";
        else if (byte == '\\' || byte == '"')
            text += QByteArray("\\") + byte;
        else if (value < 0x20 || value >= 0x7F)
            text += QByteArray("\\x") + QByteArray::number(value, 16).rightJustified(2, '0');
        else
            text += byte;
    }
    return text;
}

QByteArray editAsUser(LogDocument* document, FuzzedDataProvider& input)
{
    const int end = document->characterCount() - 1;
    const int from = input.ConsumeIntegralInRange<int>(0, end);
    const int to = input.ConsumeIntegralInRange<int>(from, end);
    const bool ownStep = input.ConsumeBool();
    const QString text = userText(input);
    const QByteArray expected =
        document->savedBytes(0, from) + savedForm(text) + document->savedBytes(to, end);
    LogCursor cursor(document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    if (ownStep)
        cursor.beginEditBlock();
    cursor.insertText(text);
    if (ownStep)
        cursor.endEditBlock();
    return expected;
}

} // namespace FuzzSupport

// Every target needs the Qt application before its first input; libFuzzer calls this once.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::ensureApplication();
    return 0;
}
