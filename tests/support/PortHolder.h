// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

#include <sys/types.h>

// How another program holds the port.
enum class Hold
{
    Flock,
    ExclusiveMode
};

// Another program that holds a port: a child process that opens the device and holds it (by a
// lock, as tio and picocom do, or in exclusive mode) until released. Holding it in exclusive mode,
// it clears that mode as it lets go: a pseudo-terminal would keep it otherwise.
class PortHolder
{
public:
    PortHolder(const QByteArray& path, Hold hold);
    ~PortHolder() { release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool holds() const { return m_holds; }
    // Lets go of the port, and waits until the child has ended.
    void release();

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_holds = false;
};
