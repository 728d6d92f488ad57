// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <array>
#include <cstddef>

// A name for the accessibility bus alone, of a control or command (by id) whose shown text, if
// any, does not say what it is.
struct AccessibleName
{
    int id;
    const char* name;
};

// The name names gives id; empty for an id it lacks.
template <std::size_t N>
QString accessibleNameIn(const std::array<AccessibleName, N>& names, int id)
{
    for (const AccessibleName& entry : names) {
        if (entry.id == id)
            return QString::fromLatin1(entry.name);
    }
    return QString();
}
