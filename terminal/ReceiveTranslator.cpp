// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/ReceiveTranslator.h"

#include "terminal/ZolCodec.h"

CString ReceiveTranslator::translate(const char* data, int count)
{
    CString text;
    if (!data || count <= 0)
        return text;
    text.reserve(std::size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        const char byte = data[i];
        if (byte == '\0')
            continue; // dropped, and it neither ends nor breaks a run of line ends
        const bool lineEnd = byte == ZolCodec::CR || byte == ZolCodec::LF;
        if (lineEnd && !m_inLineEnd) {
            text += ZolCodec::CR;
            text += ZolCodec::LF;
        } else if (!lineEnd) {
            text += byte;
        }
        m_inLineEnd = lineEnd;
    }
    return text;
}
