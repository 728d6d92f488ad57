// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Collects received bytes into command lines. A line ends at CR; LF is ignored wherever it
// stands, so "CR LF" and a stray LF from a terminal program do no harm.
class LineAssembler
{
public:
    struct Line
    {
        std::string text;
        bool tooLong = false; // text holds only the first MAX_LENGTH bytes
    };

    static constexpr std::size_t MAX_LENGTH = 1024;

    // Returns the lines completed by these bytes, oldest first.
    std::vector<Line> feed(const char* data, std::size_t size);

private:
    void append(char byte);

    Line m_current;
};
