// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QValidator>

// Keeps a QLineEdit to one line, as a single-line edit control is: of text pasted, dropped,
// middle-clicked or otherwise inserted, only what comes before its first CR or LF goes in; the
// text around the insertion stays. QLineEdit itself keeps CR and LF from every one of those
// (measured with Qt 6.4), and a send would then carry several lines.
//
// A validator sees every change, whichever way it came in, with the cursor right after the
// inserted text, and may rewrite the text: so one rule covers every way in.
class SingleLineValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override;
};
