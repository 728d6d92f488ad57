// SPDX-License-Identifier: GPL-3.0-or-later

#include "panel/SingleLineValidator.h"

QValidator::State SingleLineValidator::validate(QString& input, int& pos) const
{
    qsizetype lineEnd = -1;
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (input.at(i) == QLatin1Char('\r') || input.at(i) == QLatin1Char('\n')) {
            lineEnd = i;
            break;
        }
    }
    if (lineEnd < 0)
        return Acceptable;
    // The field held no line break before, so the first one is in the text just inserted,
    // which ends at the cursor: drop from there to the cursor and keep what follows it.
    const QString after = pos > lineEnd ? input.mid(pos) : QString();
    input.truncate(lineEnd);
    input += after;
    pos = int(lineEnd);
    return Acceptable;
}
