// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/CommandHistory.h"

void CommandHistory::add(const CString& line)
{
    if (!line.empty() && (m_lines.empty() || m_lines.back() != line))
        m_lines.push_back(line);
    restart();
}

void CommandHistory::restart()
{
    m_back = 0;
    m_own.clear();
}

bool CommandHistory::older(const CString& shown, CString& line)
{
    // After a Send the field still shows the line sent, the newest: Up would show it again.
    std::size_t back = m_back + 1;
    if (back <= m_lines.size() && m_lines[m_lines.size() - back] == shown)
        ++back;
    if (back > m_lines.size())
        return false;
    if (m_back == 0)
        m_own = shown;
    m_back = back;
    line = m_lines[m_lines.size() - m_back];
    return true;
}

bool CommandHistory::newer(CString& line)
{
    if (m_back == 0)
        return false;
    --m_back;
    line = m_back == 0 ? m_own : m_lines[m_lines.size() - m_back];
    return true;
}
