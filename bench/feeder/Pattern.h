// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes the feeder sends, generated line by line so that any amount can be taken at any
// time and the same stream comes out on every run.
//
//   lines    80 printable columns and CR LF: an 8-digit line number, a space, then a run of
//            printable characters that shifts by one per line. Unchanged by zol's receive
//            translation.
//   nobreak  printable characters without any line break, one endless line.
//   mixed    80-column lines of every byte value but CR and LF, a NUL in every seventh line,
//            and line ends that cycle through CR LF, LF, CR, LF CR and CR CR LF LF, so that
//            the receive translation has work to do.
class Pattern
{
public:
    enum class Kind
    {
        Lines,
        NoBreak,
        Mixed
    };

    explicit Pattern(Kind kind) : m_kind(kind) {}

    // Appends the next count bytes of the stream to out.
    void take(std::string& out, std::size_t count);

    static bool parse(const std::string& name, Kind& kind);

private:
    void nextLine();
    void nextTextLine();
    void nextPlainRun();
    void nextMixedLine();

    Kind m_kind;
    std::uint64_t m_line = 0;
    std::string m_pending;
    std::size_t m_pendingAt = 0;
};
