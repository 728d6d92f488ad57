// SPDX-License-Identifier: GPL-3.0-or-later

#include "frame/LockIndicatorEvents.h"

#include "frame/LockIndicators.h"

#include <QCoreApplication>

LockIndicatorEvents::LockIndicatorEvents(QObject* parent)
    : QObject(parent), m_xkbEventBase(LockIndicators::selectChangeEvents())
{
    if (m_xkbEventBase >= 0 && QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

LockIndicatorEvents::~LockIndicatorEvents()
{
    if (m_xkbEventBase >= 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool LockIndicatorEvents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType == "xcb_generic_event_t" &&
        LockIndicators::isChangeEvent(message, m_xkbEventBase)) {
        // Read the state once the filter has returned: Xlib must not wait for a reply while Qt
        // is still handing out the events it received.
        QMetaObject::invokeMethod(
            this, [this] { emit changed(); }, Qt::QueuedConnection);
    }
    return false; // Qt handles the event as well
}
