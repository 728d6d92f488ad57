// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/ZolCodec.h"

#include <QList>

#include <algorithm>

namespace {
// Converts between log bytes and Qt text. The block conversions work one UTF-16 unit at a time and
// keep the length, while the whole-text conversion works by code point. Foreign text has its line
// breaks unified first, then is narrowed to Latin-1.
constexpr char32_t LATIN1_LAST = 0xFF;
} // namespace

char ZolCodec::toLatin1(char32_t codePoint)
{
    return codePoint <= LATIN1_LAST ? char(codePoint) : '?';
}

QByteArray ZolCodec::toLatin1(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const char32_t codePoint : text.toUcs4())
        bytes += toLatin1(codePoint);
    return bytes;
}

bool ZolCodec::isLatin1(QStringView text)
{
    // A surrogate half becomes "?", which differs from it, so characters beyond U+FFFF fail too.
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return uchar(toLatin1(c.unicode())) == c.unicode(); });
}

QChar ZolCodec::toChar(char byte)
{
    if (byte == CR)
        return CR_PICTURE;
    if (byte == LF)
        return LF_PICTURE;
    // Through uchar, byte 0x85 gives U+0085 even where char is signed.
    return QChar(uchar(byte));
}

char ZolCodec::toByte(QChar c)
{
    if (c == CR_PICTURE)
        return CR;
    if (c == LF_PICTURE)
        return LF;
    // Each half of a surrogate pair becomes its own "?" here.
    return toLatin1(c.unicode());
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
    QString lines;
    lines.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char(CR)) {
            lines += text[i];
            continue;
        }
        // Skips the LF of a pair, so CR LF CR gives two line breaks, not three.
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char(LF))
            ++i;
        lines += QLatin1Char(LF);
    }
    return QString::fromLatin1(toLatin1(lines));
}
