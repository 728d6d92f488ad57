// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A real, small file system for full-disk tests: a 64 KiB tmpfs mounted (as root) on a new
// folder inside parent, unmounted and removed again on destruction. Its root folder is 0755
// and owned by root, so that a process acting as another user cannot create files in it.
class SmallDisk
{
public:
    static constexpr int SIZE = 64 * 1024;

    explicit SmallDisk(const QString& parent);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // False when the mount failed; error() then says why.
    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString filePath(const QString& name) const;

    // Writes a file of bytes (false when it does not fit).
    bool write(const QString& name, const QByteArray& bytes);
    QByteArray read(const QString& name) const;
    // Fills the rest of the disk with a file named "filler", until the disk refuses a byte.
    bool fill();
    // Every file on the disk, hidden ones included, sorted by name.
    QStringList files() const;
    // Mounts the file name onto itself, so that renaming another file over it fails (EBUSY);
    // undone on destruction.
    bool pinFile(const QString& name);

private:
    QString m_mountPoint;
    QStringList m_pinned;
    bool m_mounted = false;
    QString m_error;
};
