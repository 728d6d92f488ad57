// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

// zol's counted 8-bit string: the pending command line, the panel's field text and the text
// appended to the log. Bytes are bytes; NUL is allowed inside. One type for the whole program:
// the terminal, the panel and the serial driver share it, so it sits at the top of the tree,
// beside main.cpp, in no part's folder. Free of Qt, so that the serial driver needs nothing but
// the standard library.
using CString = std::string;
