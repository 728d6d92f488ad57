// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

// Reports each change of the keyboard's lock indicators as the X server announces it, whichever
// program has the keyboard, so nothing needs to poll them. Without an X display it never does.
class LockIndicatorEvents : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit LockIndicatorEvents(QObject* parent = nullptr);
    ~LockIndicatorEvents() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // An indicator changed; LockIndicators::state() gives the new state.
    void changed();

private:
    int m_xkbEventBase = -1;
};
