// SPDX-License-Identifier: GPL-3.0-or-later

#include "res/DocumentString.h"

// Splits the newline-separated document string afresh on each call and picks fields by position;
// an index past the last field gives an empty string.
QString DocumentString::field(Index index)
{
    return QString::fromLatin1(TEXT).split(QLatin1Char('\n')).value(index);
}

QString DocumentString::untitledTitle()
{
    const QString name = field(DocName);
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

QStringList DocumentString::saveAsFilters()
{
    return {field(FilterName), QStringLiteral("All Files (*.*)")};
}
