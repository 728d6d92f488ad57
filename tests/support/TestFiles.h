// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Files that a test writes before zol reads them, and reads after zol wrote them.
namespace TestFiles {

// Writes bytes as the whole file at path; false when it could not be written in full.
bool write(const QString& path, const QByteArray& bytes);
// The whole file at path, or "(not readable)", which no test expects, when it cannot be read.
QByteArray read(const QString& path);

} // namespace TestFiles
