// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>

// The bridge between the log's 8-bit bytes and the Unicode characters of Qt's text: bytes to
// characters and back, nothing else. How the characters are held is LogDocument's.
//
// Each byte shows as the Latin-1 character of the same value. A lone CR or LF (one that is not
// part of a CR LF line break) shows as its control picture (U+240D, U+240A) and saves as the
// byte again. Any other character outside Latin-1 (typed, pasted, or a row of the panel) saves
// and sends as "?": the one rule for that is toLatin1.
class ZolCodec
{
public:
    // The two bytes of a line break, CR LF, as the log saves it and the port delivers it.
    static constexpr char CR = '\r';
    static constexpr char LF = '\n';
    static constexpr QChar CR_PICTURE = QChar(0x240D);
    static constexpr QChar LF_PICTURE = QChar(0x240A);

    // The 8-bit character of a Unicode code point: the code point itself up to U+00FF, "?"
    // beyond.
    static char toLatin1(char32_t codePoint);
    // Each code point of text by toLatin1: a character beyond U+FFFF, which Qt holds as two
    // UTF-16 units, is one "?".
    static QByteArray toLatin1(QStringView text);
    // True when toLatin1 keeps every character of text as it is.
    static bool isLatin1(QStringView text);

    // The character that shows a byte outside a CR LF pair.
    static QChar toChar(char byte);
    // The byte that a character of the log saves as.
    static char toByte(QChar c);

    // Bytes holding no CR LF pair, as the text of (part of) one block.
    static QString decodePiece(QByteArrayView bytes);
    // The text of (part of) one block as bytes.
    static QByteArray encodePiece(QStringView text);
    // Text from outside the log (clipboard, keyboard) as the log holds it: CR LF, LF and CR
    // each become "\n", and every other character goes through toLatin1.
    static QString fromForeignText(QStringView text);
};
