// SPDX-License-Identifier: GPL-3.0-or-later

#include "frame/ZolMenuStyle.h"

// Answers one hint itself, so that menus let a disabled item become active, and passes on the
// rest.
int ZolMenuStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const
{
    if (hint == QStyle::SH_Menu_AllowActiveAndDisabled)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
