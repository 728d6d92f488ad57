#pragma once

#include <QByteArray>

// What the fuzz targets share: a Qt application for the views, and the way a property fails.
namespace FuzzSupport {

// A QApplication on the offscreen platform, made once for the process.
void EnsureApplication();

// Stops the run when a property does not hold. The abort makes libFuzzer save the input as a
// crash file; what was expected and what came out go to stderr first.
void Require(bool holds, const char* property, const QByteArray& wanted = {},
             const QByteArray& got = {});

// Bytes as C string literal text, for the report.
QByteArray Escaped(const QByteArray& bytes);

} // namespace FuzzSupport
