#include "terminal/ZolCodec.h"

namespace {
constexpr char CR = '\r';
constexpr char LF = '\n';
} // namespace

QChar ZolCodec::toChar(char byte)
{
    if (byte == CR)
        return CR_PICTURE;
    if (byte == LF)
        return LF_PICTURE;
    return QChar(uchar(byte));
}

char ZolCodec::toByte(QChar c)
{
    if (c == CR_PICTURE)
        return CR;
    if (c == LF_PICTURE)
        return LF;
    if (c.unicode() > 0xFF)
        return '?';
    return char(c.unicode());
}

QString ZolCodec::decodePiece(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes)
        *out++ = toChar(byte);
    return text;
}

QByteArray ZolCodec::encodePiece(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (const QChar c : text)
        *out++ = toByte(c);
    return bytes;
}

QString ZolCodec::fromForeignText(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char(CR)) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char(LF))
                ++i;
            result += QLatin1Char(LF);
        } else if (c.unicode() <= 0xFF) {
            result += c;
        } else {
            // A surrogate pair is one character: one "?".
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            result += QLatin1Char('?');
        }
    }
    return result;
}
