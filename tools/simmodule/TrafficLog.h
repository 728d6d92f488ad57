// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <fstream>
#include <string>

// Reports the traffic: on standard error unless quiet ("<- " received, "-> " sent), and every
// received line into the --log file. Control bytes are shown as \xNN so a log stays one line
// per command.
class TrafficLog
{
public:
    explicit TrafficLog(bool quiet) : m_quiet(quiet) {}

    // Opens the log file for appending. Returns false with error set on failure.
    bool openFile(const std::string& path, std::string& error);

    void received(const std::string& line);
    void sent(const std::string& reply);
    void note(const std::string& text);

    static std::string printable(const std::string& text);

private:
    bool m_quiet;
    std::ofstream m_file;
};
