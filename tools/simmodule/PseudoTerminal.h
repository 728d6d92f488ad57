// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

// The module's end of a pseudo-terminal. zol opens the slave device like a serial port; the
// module reads and writes the master.
//
// The module keeps a slave descriptor open itself for its whole run. Without one, the master
// reports POLLHUP whenever zol is not connected (before its first run, between runs), and the
// slave's line settings would be whatever the last program left. With it, the master never
// hangs up and poll() stays quiet while nobody talks.
class PseudoTerminal
{
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Creates the pair and sets the slave raw. Returns false with error set on failure.
    bool open(std::string& error);

    int masterFd() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }

private:
    bool openMaster(std::string& error);
    bool openSlave(std::string& error);

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};
