// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProxyStyle>

// The menus' style: the application's own, except that a disabled item can be highlighted, as
// on the platform this program comes from, so that its prompt shows in the message pane while
// the pointer or the arrow keys rest on it. Choosing it still does nothing.
class ZolMenuStyle : public QProxyStyle
{
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
