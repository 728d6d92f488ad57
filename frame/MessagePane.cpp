// SPDX-License-Identifier: GPL-3.0-or-later

#include "frame/MessagePane.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace {

// Where the first file name in text starts and how long it is: a word that begins with "/".
// {-1, 0} when there is none.
std::pair<qsizetype, qsizetype> fileNameIn(const QString& text)
{
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text.at(at) != u'/' || (at > 0 && !text.at(at - 1).isSpace()))
            continue;
        qsizetype end = at;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        return {at, end - at};
    }
    return {-1, 0};
}

// text with its file name cut in the middle, as far as is needed to fit width and allowed.
QString withNameShortened(const QString& text, const QFontMetrics& metrics, int width)
{
    const auto [at, length] = fileNameIn(text);
    if (at < 0)
        return text;
    const QString name = text.mid(at, length);
    const int nameWidth = metrics.horizontalAdvance(name);
    const int shortest =
        std::min(nameWidth, metrics.averageCharWidth() * MessagePane::NAME_MIN_CHARS);
    const int excess = metrics.horizontalAdvance(text) - width;
    const int nameRoom = std::max(nameWidth - excess, shortest);
    if (nameRoom >= nameWidth)
        return text;
    QString shortened = text;
    return shortened.replace(at, length, metrics.elidedText(name, Qt::ElideMiddle, nameRoom));
}

} // namespace

MessagePane::MessagePane(QWidget* parent) : QLabel(parent)
{
    // What is measured is what is drawn: a text is never taken for markup.
    setTextFormat(Qt::PlainText);
}

void MessagePane::showText(const QString& text)
{
    m_text = text;
    m_fitted = false;
    setText(text);
    setAccessibleName(text);
}

void MessagePane::showFitted(const QString& text)
{
    m_text = text;
    m_fitted = true;
    refit();
    setAccessibleName(text);
}

QString MessagePane::fitted(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString shortened = withNameShortened(text, metrics, width);
    if (metrics.horizontalAdvance(shortened) <= width)
        return shortened;
    return metrics.elidedText(shortened, Qt::ElideRight, width);
}

void MessagePane::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void MessagePane::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        refit();
}

void MessagePane::refit()
{
    if (m_fitted)
        setText(fitted(m_text, fontMetrics(), textWidth()));
}

int MessagePane::textWidth() const
{
    // A label without a frame does not indent its text.
    return contentsRect().width() - 2 * margin();
}
