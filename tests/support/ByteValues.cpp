// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ByteValues.h"

// Counts with an int, since an 8-bit counter could never reach 256 and end the loop.
QByteArray allByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}
