// SPDX-License-Identifier: GPL-3.0-or-later

#include "Pattern.h"

#include <algorithm>
#include <cstdio>

namespace {
// Generates an endless, repeatable byte stream in one of three kinds. take copies from a pending
// line and calls nextLine for another when that is used up, so the stream does not depend on how
// it is cut into calls. The line counter drives the content of the numbered and mixed lines.
constexpr int COLUMNS = 80;
constexpr int PRINTABLE_FIRST = 0x21;
constexpr int PRINTABLE_COUNT = 94; // '!' to '~'
constexpr int NUL_EVERY = 7;

const char* const MIXED_LINE_ENDS[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n\n"};

// Every byte value but NUL, CR and LF, in order: 253 values.
char mixedByte(std::uint64_t index)
{
    // The two steps skip LF and CR in turn: index 9 gives 10, then 11; index 11 gives 12, then 13,
    // then 14; index 252 ends at 255.
    int value = 1 + int(index % 253);
    if (value >= '\n')
        ++value;
    if (value >= '\r')
        ++value;
    return char(value);
}
} // namespace

bool Pattern::parse(const std::string& name, Kind& kind)
{
    if (name == "lines")
        kind = Kind::Lines;
    else if (name == "nobreak")
        kind = Kind::NoBreak;
    else if (name == "mixed")
        kind = Kind::Mixed;
    else
        return false;
    return true;
}

void Pattern::take(std::string& out, std::size_t count)
{
    while (count > 0) {
        if (m_pendingAt == m_pending.size())
            nextLine();
        // What is left of the line stays pending: taking 50 of an 82-byte line leaves 32 for the
        // next call.
        const std::size_t n = std::min(count, m_pending.size() - m_pendingAt);
        out.append(m_pending, m_pendingAt, n);
        m_pendingAt += n;
        count -= n;
    }
}

void Pattern::nextLine()
{
    m_pending.clear();
    m_pendingAt = 0;
    switch (m_kind) {
    case Kind::Lines:
        nextTextLine();
        break;
    case Kind::NoBreak:
        nextPlainRun();
        break;
    case Kind::Mixed:
        nextMixedLine();
        break;
    }
    ++m_line;
}

void Pattern::nextTextLine()
{
    char number[16];
    // The modulo keeps the number at eight digits, and so the line at 80 columns, however long the
    // run.
    std::snprintf(number, sizeof number, "%08llu ",
                  static_cast<unsigned long long>(m_line % 100000000ULL));
    m_pending = number;
    for (int column = int(m_pending.size()); column < COLUMNS; ++column)
        m_pending += char(PRINTABLE_FIRST + (m_line + std::uint64_t(column)) % PRINTABLE_COUNT);
    m_pending += "\r\n";
}

void Pattern::nextPlainRun()
{
    // One run of the printable cycle (space to '~'); runs follow each other seamlessly.
    for (int i = 0; i < PRINTABLE_COUNT + 1; ++i)
        m_pending += char(' ' + i);
}

void Pattern::nextMixedLine()
{
    for (int column = 0; column < COLUMNS; ++column)
        m_pending += mixedByte(m_line * COLUMNS + std::uint64_t(column));
    if (m_line % NUL_EVERY == 3)
        m_pending[m_line % COLUMNS] = '\0';
    m_pending += MIXED_LINE_ENDS[m_line % (sizeof MIXED_LINE_ENDS / sizeof *MIXED_LINE_ENDS)];
}
