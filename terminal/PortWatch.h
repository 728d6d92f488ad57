// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Says when a closed port's device is worth opening again, at no cost while nothing changes.
//
// The device's name is watched through its folder (inotify, by QFileSystemWatcher): a node or a
// link made, removed or renamed there, or its owner or mode changed, makes the watch due. When
// the name is a symbolic link, as the names in /dev/serial/by-id/ are, the folder of its target
// is watched as well. A folder that does not exist is watched through the nearest one above it
// that does: udev removes /dev/serial/by-id/ with its last link. A node that is there and refuses
// (busy, held by another program, an I/O error) changes nothing that a watch could see when it
// frees: with retry, no folder is watched (a busy folder, such as /dev/pts/, would only wake zol
// for nothing), and the watch is due a second after it was set. So is it when no folder can be
// watched at all.
class PortWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int RETRY_INTERVAL_MS = 1000;

    explicit PortWatch(QObject* parent = nullptr);

    // Watches the folders of devicePath from now on, or with retry, waits a second instead. True
    // when a folder is watched now that was not before: a change in it before this call went
    // unseen.
    bool watch(const QString& devicePath, bool retry);
    // Watches nothing; no retry comes.
    void stop();

    QStringList watchedFolders() const { return m_watcher.directories(); }
    bool isRetrying() const { return m_retry.isActive(); }

    // The folders that tell of changes to devicePath: its own, and its link targets'.
    static QStringList foldersOf(const QString& devicePath);

signals:
    // Something changed that may let the device open, or the time for a retry came.
    void due();

private:
    QFileSystemWatcher m_watcher;
    QTimer m_retry;
};
