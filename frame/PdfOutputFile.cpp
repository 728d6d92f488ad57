// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame/PdfOutputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {
// The trailer is a few dozen bytes; this much of the end holds it whole.
constexpr qint64 TAIL_BYTES = 256;
} // namespace

PdfOutputFile::PdfOutputFile(const QString& chosenPath) : m_chosenPath(chosenPath)
{
    const QFileInfo chosen(chosenPath);
    if (chosen.isSymLink() && chosen.exists())
        m_chosenPath = chosen.canonicalFilePath(); // the link stays, its target gets the PDF
    const QFileInfo target(m_chosenPath);
    m_existed = target.exists();
    if ((m_existed && !target.isFile()) || (chosen.isSymLink() && !m_existed)) {
        m_direct = true;
        m_writtenPath = chosenPath;
        return;
    }
    QTemporaryFile temporary(m_chosenPath + QStringLiteral(".XXXXXX"));
    temporary.setAutoRemove(false);
    if (temporary.open())
        m_writtenPath = temporary.fileName();
}

PdfOutputFile::~PdfOutputFile()
{
    discard();
}

void PdfOutputFile::discard()
{
    if (!m_direct && !m_committed && !m_writtenPath.isEmpty())
        QFile::remove(m_writtenPath);
}

bool PdfOutputFile::commit()
{
    if (m_direct)
        return true;
    if (m_writtenPath.isEmpty())
        return false;
    QFile written(m_writtenPath);
    if (!written.open(QIODevice::ReadOnly) || !isWhole(written.readAll()) || !syncWritten() ||
        !applyMode()) {
        return false;
    }
    written.close();
    if (std::rename(QFile::encodeName(m_writtenPath).constData(),
                    QFile::encodeName(m_chosenPath).constData()) != 0) {
        return false;
    }
    m_committed = true;
    return true;
}

bool PdfOutputFile::isWhole(const QByteArray& bytes)
{
    const QRegularExpressionMatch trailer =
        QRegularExpression(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\n$"))
            .match(QString::fromLatin1(bytes.right(TAIL_BYTES)));
    if (!bytes.startsWith("%PDF-") || !trailer.hasMatch())
        return false;
    const qint64 table = trailer.captured(1).toLongLong();
    return bytes.mid(table, 4) == "xref";
}

bool PdfOutputFile::syncWritten() const
{
    // A file system that allocates late reports a full disk at fsync, not at the write.
    const int descriptor =
        ::open(QFile::encodeName(m_writtenPath).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

bool PdfOutputFile::applyMode() const
{
    // A file replaced keeps its mode; a new one gets what the engine's own create would have
    // given it (0666 less the umask), not the temporary file's 0600.
    mode_t mode = 0;
    struct stat existing;
    if (m_existed && ::stat(QFile::encodeName(m_chosenPath).constData(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    return ::chmod(QFile::encodeName(m_writtenPath).constData(), mode) == 0;
}
