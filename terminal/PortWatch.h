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
//
// A pseudo-terminal's folder (a devpts file system, /dev/pts/) is never watched: every terminal
// opened anywhere changes it, and a name that comes back there is another program's new terminal.
class PortWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int RETRY_INTERVAL_MS = 1000;

    enum class Retry
    {
        Always,        // no folder is watched; due a second after the watch was set
        WhenUnwatched, // the folders, or a second later when none can be watched
        Never          // the folders only; none, and the watch is never due
    };

    explicit PortWatch(QObject* parent = nullptr);

    // Watches the folders of devicePath from now on, or retries as retry says. True when a
    // folder is watched now that was not before: a change in it before this call went unseen.
    bool watch(const QString& devicePath, Retry retry);
    // Watches nothing; no retry comes.
    void stop();

    QStringList watchedFolders() const { return m_watcher.directories(); }
    bool isRetrying() const { return m_retry.isActive(); }

    // The folders that tell of changes to devicePath: its own, and its link targets', except
    // those of pseudo-terminals.
    static QStringList foldersOf(const QString& devicePath);
    // True when devicePath, after its links, is a pseudo-terminal's slave side, or names one that
    // does not exist: a character device of the pty slave majors, or a name in a devpts folder.
    static bool isPseudoTerminal(const QString& devicePath);
    // Where devicePath leads: each link on the way (its node and change time, so that a link made
    // again to the same target differs) and the name it ends at. Nothing of the end's own node
    // counts: a pseudo-terminal whose number came back is the same name and the same device.
    static QByteArray routeOf(const QString& devicePath);

signals:
    // Something changed that may let the device open, or the time for a retry came.
    void due();

private:
    QFileSystemWatcher m_watcher;
    QTimer m_retry;
};
