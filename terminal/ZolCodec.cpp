#include "terminal/ZolCodec.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextDocument>

namespace {
constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr int CONTINUES_PROPERTY = QTextFormat::UserProperty + 1;
constexpr int JOINS_PROPERTY = QTextFormat::UserProperty + 2;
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

QString ZolCodec::FromForeignText(QStringView text)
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

QByteArray ZolCodec::encode(const QTextDocument* document)
{
    return encode(document, 0, document->characterCount() - 1);
}

QByteArray ZolCodec::encode(const QTextDocument* document, int from, int to)
{
    QByteArray bytes;
    if (to <= from)
        return bytes;
    bytes.reserve(to - from);
    // The break before a block is the separator just ahead of its position.
    const QTextBlock first = document->findBlock(from);
    for (QTextBlock block = first; block.isValid() && (block == first || block.position() <= to);
         block = block.next()) {
        if (block != first && !IsContinuation(block))
            bytes.append("\r\n", 2);
        appendBlockBytes(bytes, block, from, to);
    }
    return bytes;
}

void ZolCodec::appendBlockBytes(QByteArray& bytes, const QTextBlock& block, int from, int to)
{
    const int start = qMax(from, block.position()) - block.position();
    const int end = qMin(to, block.position() + block.length() - 1) - block.position();
    if (end > start)
        bytes.append(encodePiece(QStringView(block.text()).mid(start, end - start)));
}

bool ZolCodec::continuesPrevious(const QTextBlock& block)
{
    return block.blockFormat().boolProperty(CONTINUES_PROPERTY);
}

bool ZolCodec::joinsNext(const QTextBlock& block)
{
    return block.blockFormat().boolProperty(JOINS_PROPERTY);
}

bool ZolCodec::IsContinuation(const QTextBlock& block)
{
    return block.previous().isValid() && continuesPrevious(block);
}

QTextBlockFormat ZolCodec::marked(QTextBlockFormat format, bool continues, bool joins)
{
    // Cleared properties rather than false ones, so that unmarked blocks share one format.
    if (continues)
        format.setProperty(CONTINUES_PROPERTY, true);
    else
        format.clearProperty(CONTINUES_PROPERTY);
    if (joins)
        format.setProperty(JOINS_PROPERTY, true);
    else
        format.clearProperty(JOINS_PROPERTY);
    return format;
}

int ZolCodec::countContinuations(const QTextDocument* document)
{
    int count = 0;
    for (QTextBlock block = document->firstBlock().next(); block.isValid(); block = block.next())
        count += continuesPrevious(block) ? 1 : 0;
    return count;
}
