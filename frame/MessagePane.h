// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLabel>

class QFontMetrics;

// The status bar's message pane. A prompt shows as it is; zol's own longer texts (the port's
// state, a notice) are fitted to the pane's width whenever the width or the font changes, so
// that a cut shows as "…" rather than as text that stops at the pane's edge. The whole text
// stays the pane's accessible name, so that what a screen reader says is never cut.
class MessagePane : public QLabel
{
    Q_OBJECT
public:
    explicit MessagePane(QWidget* parent = nullptr);

    // Shows text as it is: a wide one is cut at the pane's edge, as the prompts always were.
    void showText(const QString& text);
    // Shows text fitted to the pane's width, now and after each change of the width or font.
    void showFitted(const QString& text);

    // text cut to width. A file name in it (a word that begins with "/", as the device) is
    // shortened in its middle first, down to NAME_MIN_CHARS characters: it is the part the user
    // knows already, and the longest (a /dev/serial/by-id/ name runs to 60 characters). Then the
    // text is cut at its end: a reason names the cause first, then the next step, its action
    // ("plug it in", "close that program") before the details, so these are kept longest.
    static QString fitted(const QString& text, const QFontMetrics& metrics, int width);

    static constexpr int NAME_MIN_CHARS = 24;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refit();
    int textWidth() const;

    QString m_text;
    bool m_fitted = false;
};
