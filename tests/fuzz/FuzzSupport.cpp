#include "FuzzSupport.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

void EnsureApplication()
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

void Require(bool holds, const char* property, const QByteArray& wanted, const QByteArray& got)
{
    if (holds)
        return;
    std::fprintf(stderr, "\nproperty violated: %s\n", property);
    if (!wanted.isEmpty() || !got.isEmpty()) {
        std::fprintf(stderr, "expected: \"%s\"\nactual:   \"%s\"\n",
                     Escaped(wanted.left(400)).constData(), Escaped(got.left(400)).constData());
    }
    std::abort();
}

QByteArray Escaped(const QByteArray& bytes)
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

} // namespace FuzzSupport
