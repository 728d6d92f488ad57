// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHash>
#include <QToolBar>

class QAction;

// The flat toolbar: one button per command of toolbar 128, each showing a cell of its bitmap.
// While the pointer rests on a button the bar reports that command's prompt, so that the
// message pane can show it, or an empty pane for a command without a string.
class ZolToolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit ZolToolBar(QWidget* parent = nullptr);

    // Adds the buttons of toolbar 128 for the given command actions. False when a button's
    // command has no action or its picture cannot be loaded.
    bool LoadToolBar(const QHash<int, QAction*>& actions);

    // The button of command, or nullptr.
    QWidget* buttonOf(int command) const;

signals:
    // The pointer rests on the button of a command: its prompt, possibly empty.
    void flyByPrompt(const QString& prompt);
    // The pointer left the buttons.
    void flyByEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool addButton(QAction* action, int command, int cell);

    QHash<QObject*, int> m_commandOfButton;
};
