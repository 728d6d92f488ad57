#include "BenchData.h"

#include <string>

QByteArray BenchData::Next(qsizetype count)
{
    std::string bytes;
    bytes.reserve(std::size_t(count));
    m_pattern.Take(bytes, std::size_t(count));
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QByteArray BenchData::Make(Pattern::Kind kind, qsizetype count)
{
    return BenchData(kind).Next(count);
}

const char* BenchData::Name(Pattern::Kind kind)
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
