// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PdfText.h"

#include <QProcess>

namespace PdfText {

// Runs pdftotext with "-" as its output file, so that the text comes back through standard output;
// lines() splits and cleans that text.
QString text(const QString& path)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    // Also false when the program could not be started, so that gives the same marker.
    if (!pdftotext.waitForFinished(30000))
        return QStringLiteral("<pdftotext did not finish>");
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

QStringList lines(const QString& path)
{
    QStringList lines;
    for (QString line : text(path).split(QLatin1Char('\n'))) {
        line = line.remove(QLatin1Char('\f')).trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

} // namespace PdfText
