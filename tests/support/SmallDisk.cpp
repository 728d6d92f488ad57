// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {
// Gives a test a disk that really runs out of space, by mounting a size-limited tmpfs on a new
// folder. The constructor reports failure through m_mounted and m_error, so isMounted() comes
// before any file call. The file methods take names relative to the mount point, and the
// destructor undoes what m_pinned and m_mounted record.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}
} // namespace

SmallDisk::SmallDisk(const QString& parent) : m_mountPoint(QDir(parent).filePath("small"))
{
    if (!QDir(parent).mkpath("small")) {
        m_error = "cannot create the mount point " + m_mountPoint;
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(SIZE) + ",mode=0755";
    if (::mount("tmpfs", native(m_mountPoint).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_error = QStringLiteral("cannot mount a small tmpfs (%1); mounting needs root")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    // The pins are mounts inside the tmpfs, which stays busy until they are gone, so they go
    // first.
    for (const QString& name : m_pinned)
        ::umount(native(filePath(name)).constData());
    if (m_mounted)
        ::umount(native(m_mountPoint).constData());
    // Removes only an empty folder, so nothing is deleted if an unmount failed.
    QDir().rmdir(m_mountPoint);
}

QString SmallDisk::filePath(const QString& name) const
{
    return QDir(m_mountPoint).filePath(name);
}

bool SmallDisk::write(const QString& name, const QByteArray& bytes)
{
    QFile file(filePath(name));
    // QFile buffers small writes: a full disk may show only at flush().
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray SmallDisk::read(const QString& name) const
{
    QFile file(filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool SmallDisk::fill()
{
    // Appending lets a second call go on from the end of the filler.
    const int fd =
        ::open(native(filePath("filler")).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    // Whole blocks first, then single bytes into the last partly used page.
    for (const qsizetype size : {block.size(), qsizetype(1)}) {
        while (::write(fd, block.constData(), size_t(size)) > 0) {
        }
    }
    // Holds the error of the last single-byte write, and must be read before close() can change
    // errno.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

QStringList SmallDisk::files() const
{
    return QDir(m_mountPoint).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

bool SmallDisk::pinFile(const QString& name)
{
    const QByteArray path = native(filePath(name));
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    // Recorded only after the mount worked, so the destructor unmounts no file that was not
    // pinned.
    m_pinned << name;
    return true;
}
