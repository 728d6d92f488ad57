// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/PortConnection.h"

#include "serial/ComDriver.h"

#include <QFile>

#include <cerrno>

namespace {

// Failures that a watch of the device's folders sees end: the name appears, or the node's owner,
// group or mode change. Any other (busy, held, an I/O error, refused settings) is tried again
// once a second.
bool endsInTheFolder(int code)
{
    return code == ENOENT || code == ENOTDIR || code == ELOOP || code == EACCES;
}

} // namespace

PortConnection::PortConnection(int port, QObject* parent) : QObject(parent), m_port(port)
{
    connect(&m_watch, &PortWatch::due, this, &PortConnection::onWatchDue);
}

void PortConnection::openAtStartup()
{
    ComOpen(m_port);
    if (comIsOpen(m_port)) {
        m_state = Open;
        return;
    }
    m_state = Closed;
    noteClosed();
}

void PortConnection::reopenIfDue()
{
    if (!isReopenDue())
        return;
    m_reopenDue = false;
    if (!ComOpen(m_port))
        noteClosed();
}

std::string PortConnection::takeChange()
{
    if (m_state == NotStarted)
        return std::string();
    const bool open = comIsOpen(m_port);
    if (open && m_state == Closed) {
        m_state = Open;
        m_reopenDue = false;
        m_watch.stop();
        emit stateChanged(stateText());
        return comPortLabel(m_port) + " connected";
    }
    if (!open && m_state == Open) {
        m_state = Closed;
        noteClosed();
        // The device may be back already (a module that resets its USB link): try at once.
        m_reopenDue = true;
        return comPortLabel(m_port) + " disconnected (" + m_reason + ")";
    }
    // A send that tried the closed port may have failed for another reason.
    if (!open && comLastReason() != m_reason)
        noteClosed();
    return std::string();
}

void PortConnection::noteClosed()
{
    m_reason = comLastReason();
    const QString device = QFile::decodeName(QByteArray::fromStdString(comDevicePath(m_port)));
    if (m_watch.watch(device, !endsInTheFolder(comLastErrorCode())))
        m_reopenDue = true; // a change in a folder that was not watched until now went unseen
    emit stateChanged(stateText());
}

void PortConnection::onWatchDue()
{
    if (m_state != Closed)
        return;
    m_reopenDue = true;
    emit reopenDue();
}

QString PortConnection::stateText() const
{
    if (m_state != Closed)
        return QString();
    return QString::fromLocal8Bit(comPortLabel(m_port) + " not connected (" + m_reason + ")");
}
