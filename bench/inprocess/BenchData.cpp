// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchData.h"

#include <string>

// Hands out pattern bytes as Qt byte arrays. next() collects them in a std::string and returns a
// copy, while m_pattern stays with the object; make() uses a temporary object, so its stream
// starts afresh.
QByteArray BenchData::next(qsizetype count)
{
    std::string bytes;
    bytes.reserve(std::size_t(count));
    m_pattern.take(bytes, std::size_t(count));
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QByteArray BenchData::make(Pattern::Kind kind, qsizetype count)
{
    return BenchData(kind).next(count);
}

const char* BenchData::name(Pattern::Kind kind)
{
    switch (kind) {
    case Pattern::Kind::Lines:
        return "lines";
    case Pattern::Kind::NoBreak:
        return "nobreak";
    case Pattern::Kind::Mixed:
        return "mixed";
    }
    return "?";
}
