// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/PortConnection.h"

#include "serial/ComDriver.h"

#include <QFile>

#include <cerrno>
#include <cstring>

namespace {

// Failures that a watch of the device's folders sees end: the name appears, or the node's owner,
// group or mode change. Any other (busy, held, an I/O error, refused settings) is tried again
// once a second.
bool endsInTheFolder(int code)
{
    return code == ENOENT || code == ENOTDIR || code == ELOOP || code == EACCES;
}

// A pseudo-terminal that is there and refuses, held by another program (TIOCEXCL, a lock) or by
// its mode: still the same one. Its mode changes in /dev/pts, which is not watched.
bool ptyIsStillThere(int code)
{
    return code == EBUSY || code == EACCES;
}

} // namespace

PortConnection::PortConnection(int port, QObject* parent) : QObject(parent), m_port(port)
{
    connect(&m_watch, &PortWatch::due, this, &PortConnection::onWatchDue);
}

QString PortConnection::devicePath() const
{
    return QFile::decodeName(QByteArray::fromStdString(comDevicePath(m_port)));
}

bool PortConnection::tryOpen()
{
    m_routeTried = PortWatch::routeOf(devicePath());
    return ComOpen(m_port);
}

bool PortConnection::mayTryAgain() const
{
    return !m_pseudoTerminal || m_stillThere || PortWatch::routeOf(devicePath()) != m_routeTried;
}

void PortConnection::openAtStartup()
{
    tryOpen();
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
    if (!tryOpen())
        noteClosed();
}

std::string PortConnection::openForSend()
{
    if (m_state != Closed) {
        ComOpen(m_port);
        return std::string();
    }
    if (!mayTryAgain())
        return m_reason;
    tryOpen();
    return std::string();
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
        // The device may be back already (a module that resets its USB link): try at once. Not
        // a pseudo-terminal through the same way: its number may be another program's already.
        m_reopenDue = mayTryAgain();
        return comPortLabel(m_port) + " disconnected (" + m_reason + ")";
    }
    // A send that tried the closed port may have failed for another reason.
    if (!open && comLastReason() != m_failure)
        noteClosed();
    return std::string();
}

// A pseudo-terminal that hung up or went is not waited for: the kernel gives its number to the
// next one made, which is another program's, often a terminal window whose typing zol would
// take. Only a link that is made again (to a new one) is followed. One that is there and
// refuses is tried once a second.
void PortConnection::noteClosed()
{
    const int code = comLastErrorCode();
    const QString device = devicePath();
    m_pseudoTerminal = PortWatch::isPseudoTerminal(device);
    m_stillThere = m_pseudoTerminal && ptyIsStillThere(code);
    const PortWatch::Retry retry = retryAfter(code);
    // A change in a folder that was not watched until now went unseen.
    if (m_watch.watch(device, retry) && mayTryAgain())
        m_reopenDue = true;
    m_failure = comLastReason();
    // Named directly, nothing is waited for: the reason says what to do instead.
    const bool waitsForNothing =
        retry == PortWatch::Retry::Never && m_watch.watchedFolders().isEmpty();
    m_reason = waitsForNothing ? pseudoTerminalReason(code) : m_failure;
    emit stateChanged(stateText());
}

PortWatch::Retry PortConnection::retryAfter(int code) const
{
    if (m_stillThere || (!m_pseudoTerminal && !endsInTheFolder(code)))
        return PortWatch::Retry::Always;
    return m_pseudoTerminal ? PortWatch::Retry::Never : PortWatch::Retry::WhenUnwatched;
}

std::string PortConnection::pseudoTerminalReason(int code) const
{
    const std::string name = "COM" + std::to_string(m_port + 1);
    return std::string(std::strerror(code)) +
           "; a pseudo-terminal is not waited for, as its number goes to the next one made: "
           "name the new one with " +
           (m_port == 0 ? "--port or " : "") + "ZOL_" + name;
}

void PortConnection::onWatchDue()
{
    if (m_state != Closed || !mayTryAgain())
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
