// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStatusBar>
#include <QVector>

class MessagePane;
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

    // A prompt in the message pane, and the pane's idle text after it: "Ready", or while the
    // port is not open, the port's state. A prompt shows as it is; the port's state and a
    // notice are fitted to the pane's width, whole in its tooltip and accessible name.
    void setMessageText(const QString& text);
    void showIdleMessage();
    // The port's state for the idle text: empty while the port is open ("Ready"), otherwise
    // what keeps it closed. A prompt that shows keeps the pane until it ends.
    void setPortState(const QString& state);
    // A notice of zol's own in place of the idle text ("capture to ... stopped: ..."): it holds
    // the pane only until the next prompt ends or the port's state changes; shown as a prompt,
    // it would keep a port that is lost meanwhile out of the pane.
    void showNotice(const QString& text);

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
    MessagePane* m_message = nullptr;
    QString m_idleMessage;
    QString m_portState;
    bool m_promptShown = false;
};
