// SPDX-License-Identifier: GPL-3.0-or-later

#include "TrafficLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

// Records traffic in two places: received() writes to the log file, if one is open, and both it
// and sent() report through note(), which is silent when quiet is set.
bool TrafficLog::openFile(const std::string& path, std::string& error)
{
    m_file.open(path, std::ios::out | std::ios::app | std::ios::binary);
    if (m_file)
        return true;
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
}

void TrafficLog::received(const std::string& line)
{
    const std::string text = printable(line);
    // Flushed per line, so the file can be followed while the module runs.
    if (m_file.is_open())
        m_file << text << '\n' << std::flush;
    note("<- " + text);
}

void TrafficLog::sent(const std::string& reply)
{
    note("-> " + printable(reply));
}

void TrafficLog::note(const std::string& text)
{
    if (!m_quiet)
        std::cerr << text << std::endl;
}

std::string TrafficLog::printable(const std::string& text)
{
    std::string shown;
    // Unsigned, because as a negative char a byte from 0x80 up would pass the < 0x20 test; this
    // way UTF-8 text stays as it is.
    for (unsigned char c : text) {
        // A tab becomes \x09. The backslash itself becomes \x5C, so an escape cannot be confused
        // with received text.
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            shown += escape;
        } else {
            shown += char(c);
        }
    }
    return shown;
}
