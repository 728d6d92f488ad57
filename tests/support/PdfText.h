// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// What a printed PDF says, as pdftotext (poppler-utils) reads it.
namespace PdfText {

// The non-empty lines of the PDF at path, trimmed, page breaks dropped; one line in angle
// brackets when pdftotext did not finish.
QStringList lines(const QString& path);
// The whole text of the PDF at path.
QString text(const QString& path);

} // namespace PdfText
