// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "feeder/Pattern.h"

#include <QByteArray>

// The feeder's byte patterns as Qt byte arrays, for the in-process benchmarks.
class BenchData
{
public:
    explicit BenchData(Pattern::Kind kind) : m_pattern(kind) {}

    // The next count bytes of the stream.
    QByteArray next(qsizetype count);
    // count bytes from the start of a fresh stream of kind.
    static QByteArray make(Pattern::Kind kind, qsizetype count);
    static const char* name(Pattern::Kind kind);

private:
    Pattern m_pattern;
};
