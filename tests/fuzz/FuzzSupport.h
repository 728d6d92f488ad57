// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

class FuzzedDataProvider;
class LogDocument;

// What the fuzz targets share: a Qt application for the views, the way a property fails, and
// the user's edits of the log.
namespace FuzzSupport {

// A QApplication on the offscreen platform, made once for the process.
void ensureApplication();

// Stops the run when a property does not hold. The abort makes libFuzzer save the input as a
// crash file; what was expected and what came out go to stderr first.
void require(bool holds, const char* property, const QByteArray& wanted = {},
             const QByteArray& got = {});

// Bytes as C string literal text, for the report.
QByteArray escaped(const QByteArray& bytes);

// Text from input as typing or a paste hands it to the log: Latin-1, with LF the only line
// break, at most MAX_EDIT_BYTES once saved.
QString userText(FuzzedDataProvider& input);
// The bytes that text saves as: each LF as CR LF, every other character as its Latin-1 byte.
QByteArray savedForm(const QString& text);

// Replaces a range of the log's text, both ends picked from input, by text from input as typing
// or a paste leaves it: Latin-1, with LF the only line break. In its own undo step when input
// says so, else as typing does, which Qt may merge with the step before. Returns the bytes the
// log should save afterwards: those before the range, the text with each LF as CR LF, and
// those after the range.
QByteArray editAsUser(LogDocument* document, FuzzedDataProvider& input);
// The most bytes an edit adds.
constexpr int MAX_EDIT_BYTES = 80;

} // namespace FuzzSupport
