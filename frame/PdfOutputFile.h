// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The file that a print to PDF writes, made whole or not at all.
//
// Qt's PDF engine ignores its write errors: on a full disk it ends as if all went well and
// leaves a truncated PDF. So the engine writes under a temporary name beside the chosen one;
// commit() then checks that the file is whole and on the disk and only then renames it over the
// chosen name. A file that already had that name stays as it was until then. A chosen name that
// is not a regular file (a device, a pipe, a folder) is written directly, as it cannot be
// replaced.
class PdfOutputFile
{
public:
    explicit PdfOutputFile(const QString& chosenPath);
    ~PdfOutputFile(); // discards the file unless it was committed
    PdfOutputFile(const PdfOutputFile&) = delete;
    PdfOutputFile& operator=(const PdfOutputFile&) = delete;

    // The name for the printer to write; empty when no temporary file could be made.
    QString writtenPath() const { return m_writtenPath; }
    // Puts the written file under the chosen name once it is whole. False when it is not, or
    // cannot be put there; the temporary file is then removed.
    bool commit();
    // Removes the temporary file now (before a failure is reported, say).
    void discard();

    // True when bytes hold a whole PDF as Qt writes one: its trailer at the very end, and its
    // cross-reference table at the offset that the trailer gives. A write that lost bytes
    // anywhere moves the table or cuts the trailer off.
    static bool isWhole(const QByteArray& bytes);

private:
    bool syncWritten() const;
    bool applyMode() const;

    QString m_chosenPath;  // symbolic links followed
    QString m_writtenPath; // the temporary file, or the chosen path when written directly
    bool m_direct = false;
    bool m_existed = false;
    bool m_committed = false;
};
