// SPDX-License-Identifier: GPL-3.0-or-later

#include "LineAssembler.h"

std::vector<LineAssembler::Line> LineAssembler::feed(const char* data, std::size_t size)
{
    std::vector<Line> lines;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\r') {
            lines.push_back(std::move(m_current));
            m_current = Line();
        } else if (data[i] != '\n') {
            append(data[i]);
        }
    }
    return lines;
}

// An endless line without CR (wrong line ending, binary data) must not grow without bound.
void LineAssembler::append(char byte)
{
    if (m_current.text.size() < MAX_LENGTH)
        m_current.text += byte;
    else
        m_current.tooLong = true;
}
