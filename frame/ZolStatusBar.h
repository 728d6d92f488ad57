// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStatusBar>
#include <QVector>

class QLabel;

// The status bar: a message pane that takes the width the other panes leave, then one pane per
// key-state indicator, each just wide enough for its text. The key-state panes follow the
// keyboard's lock indicators as the X server reports their changes.
class ZolStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit ZolStatusBar(QWidget* parent = nullptr);

    // Builds the panes from their ids, left to right; ID_SEPARATOR is the message pane. False
    // when the string of a pane is missing.
    bool SetIndicators(const int* ids, int count);

    // The message pane's text, and its idle text "Ready".
    void setMessageText(const QString& text);
    void showIdleMessage();

    // Shows each key-state pane's text while its lock is on, an empty pane otherwise.
    void updateIndicators();

private:
    QLabel* addMessagePane();
    QLabel* addIndicatorPane(int id, const QString& text);

    struct Pane
    {
        int id;
        QString text;
        QLabel* label;
    };
    QVector<Pane> m_panes;
    QLabel* m_message = nullptr;
    QString m_idleMessage;
};
