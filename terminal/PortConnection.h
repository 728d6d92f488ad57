// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "terminal/PortWatch.h"

#include <QObject>
#include <QString>

#include <string>

// Follows the state of one port's slot for the sequencer, and opens a closed port again by
// itself.
//
// The sequencer opens the port at start-up through openAtStartup(), and after each of its ticks
// asks takeChange() for the line that the log gets when the port was lost or opened since: a
// hang-up that a read or a write found, an open by a send or by reopenIfDue(). While the slot is
// closed, a PortWatch waits for the device; once it is due, reopenIfDue(), which the sequencer
// calls before each poll, opens the port with the driver's full setup (ComOpen). The watch is set
// before each try, so that a device that comes between the try and the watch is not missed.
// stateText() is what the message pane shows in place of its idle text.
//
// A pseudo-terminal is not opened again once it hung up or went, since its number goes to another
// program's next one: only a change of the links that lead to it opens it, by itself or by a send.
class PortConnection : public QObject
{
    Q_OBJECT
public:
    explicit PortConnection(int port, QObject* parent = nullptr);

    // STEP_OPEN's open. A port that opens adds no line to the log; one that does not is watched.
    void openAtStartup();
    // True while the closed port is to be tried at the next poll: the tick must not sleep.
    bool isReopenDue() const { return m_state == Closed && m_reopenDue; }
    // Before a poll: tries the closed port again when it is due.
    void reopenIfDue();
    // A send's open, before RTS drops (ComOpen). Empty when the port is open or was tried;
    // otherwise why it was not: a pseudo-terminal that is not tried again by itself either,
    // whose number may be another program's terminal by now (the reason the pane shows).
    std::string openForSend();
    // The log's line for a change of the port since the last call, without a line break:
    // "COM1 /dev/ttyUSB0 connected" or "COM1 /dev/ttyUSB0 disconnected (Input/output error)".
    // Empty when nothing changed, and before openAtStartup.
    std::string takeChange();
    // Empty while the port is open (and before start-up); otherwise the port, the device and the
    // reason: "COM1 /dev/ttyUSB0 not connected (No such file or directory; plug it in, ...)".
    QString stateText() const;

    // The watch, for tests: what it watches and whether a retry is coming.
    const PortWatch& watch() const { return m_watch; }

signals:
    // A closed port is due for another try: the tick is to wake.
    void reopenDue();
    // The pane's text changed (stateText()).
    void stateChanged(const QString& text);

private:
    enum State
    {
        NotStarted,
        Open,
        Closed
    };
    QString devicePath() const;
    // ComOpen, noting the way to the device that it took.
    bool tryOpen();
    // False for a pseudo-terminal that is gone or hung up while its links are as at the last
    // try.
    bool mayTryAgain() const;
    // The slot is closed: the reason from the last failure, and the watch set for it.
    void noteClosed();
    PortWatch::Retry retryAfter(int code) const;
    std::string pseudoTerminalReason(int code) const;
    void onWatchDue();

    const int m_port;
    State m_state = NotStarted;
    bool m_reopenDue = false;
    // Of the last failure: the device is a pseudo-terminal, one that is there and refuses.
    bool m_pseudoTerminal = false;
    bool m_stillThere = false;
    QByteArray m_routeTried; // PortWatch::routeOf at the last try
    std::string m_failure;   // comLastReason of the last failure
    std::string m_reason;    // what the log and the pane say of it
    PortWatch m_watch;
};
