// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

// The 256 byte values in order, 0 to 255: what a byte-for-byte round trip must keep.
QByteArray allByteValues();
