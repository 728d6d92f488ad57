// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/PortWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace {

// Links followed from the device's name; a loop ends here too.
constexpr int MAX_LINKS = 8;

// The kernel's UNIX98 pty slaves: majors 136 to 143 (UNIX98_PTY_SLAVE_MAJOR and the seven after
// it). A node of these made outside devpts, as a container's /dev/console, is one too.
constexpr unsigned PTY_SLAVE_MAJOR_FIRST = 136;
constexpr unsigned PTY_SLAVE_MAJOR_LAST = 143;

// The name, then each link's target in turn, as absolute paths.
QStringList namesOnTheWay(const QString& devicePath)
{
    QStringList names;
    QFileInfo name(QFileInfo(devicePath).absoluteFilePath());
    // The device's own name is added before any check, so the list is never empty and last() can
    // be called on it.
    for (int links = 0; links <= MAX_LINKS; ++links) {
        names << name.absoluteFilePath();
        if (!name.isSymLink() || name.symLinkTarget().isEmpty())
            break;
        name = QFileInfo(name.symLinkTarget());
    }
    return names;
}

QString nearestExistingFolder(const QString& folder)
{
    QString path = QDir::cleanPath(folder);
    // Climbs until a folder exists, so that the appearance of the missing part can be seen: if
    // /dev/serial is missing, /dev/serial/by-id gives /dev. The root ends the loop in any case.
    while (!QFileInfo(path).isDir() && path != QDir::rootPath())
        path = QFileInfo(path).absolutePath();
    return path;
}

bool isOnDevpts(const QString& path)
{
    struct statfs fileSystem;
    // A path that statfs cannot read counts as not on devpts.
    return ::statfs(QFile::encodeName(path).constData(), &fileSystem) == 0 &&
           fileSystem.f_type == DEVPTS_SUPER_MAGIC;
}

} // namespace

PortWatch::PortWatch(QObject* parent) : QObject(parent)
{
    m_retry.setSingleShot(true);
    m_retry.setTimerType(Qt::PreciseTimer); // never sooner than a second
    m_retry.setInterval(RETRY_INTERVAL_MS);
    connect(&m_retry, &QTimer::timeout, this, &PortWatch::due);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &PortWatch::due);
}

QStringList PortWatch::foldersOf(const QString& devicePath)
{
    QStringList folders;
    for (const QString& name : namesOnTheWay(devicePath)) {
        const QString folder = nearestExistingFolder(QFileInfo(name).absolutePath());
        // Folders on devpts are left out, so a device named directly there gives an empty list,
        // while a link in /tmp to /dev/pts/3 gives /tmp alone.
        if (!folders.contains(folder) && !isOnDevpts(folder))
            folders << folder;
    }
    return folders;
}

bool PortWatch::isPseudoTerminal(const QString& devicePath)
{
    const QString end = namesOnTheWay(devicePath).last();
    struct stat node;
    // A node that exists is judged by its device number, wherever it lies; st_rdev means something
    // only for device nodes, hence the S_ISCHR test.
    if (::stat(QFile::encodeName(end).constData(), &node) == 0) {
        const unsigned major = ::major(node.st_rdev);
        return S_ISCHR(node.st_mode) && major >= PTY_SLAVE_MAJOR_FIRST &&
               major <= PTY_SLAVE_MAJOR_LAST;
    }
    // Gone, or not there yet: judged by where the name is.
    return isOnDevpts(nearestExistingFolder(QFileInfo(end).absolutePath()));
}

QByteArray PortWatch::routeOf(const QString& devicePath)
{
    QByteArray route;
    for (const QString& name : namesOnTheWay(devicePath)) {
        const QByteArray encoded = QFile::encodeName(name);
        struct stat link;
        // lstat looks at the link itself, not its target. Its inode and change time make a link
        // that was removed and made again differ from the old one, even with the same target. The
        // device at the end adds only its name, so a new node under that name leaves the route
        // unchanged.
        if (::lstat(encoded.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
            route += QByteArray::number(qulonglong(link.st_dev)) + ':' +
                     QByteArray::number(qulonglong(link.st_ino)) + ':' +
                     QByteArray::number(qlonglong(link.st_ctim.tv_sec)) + '.' +
                     QByteArray::number(qlonglong(link.st_ctim.tv_nsec)) + ' ';
        }
        route += encoded + '\n';
    }
    return route;
}

bool PortWatch::watch(const QString& devicePath, Retry retry)
{
    // With Always the timer alone does the work, so no folder is wanted and those watched before
    // are dropped below.
    const QStringList wanted = retry == Retry::Always ? QStringList() : foldersOf(devicePath);
    QStringList gone;
    for (const QString& folder : m_watcher.directories()) {
        if (!wanted.contains(folder))
            gone << folder;
    }
    // Folders wanted both before and now keep their watch without a gap. Qt warns when removePaths
    // gets an empty list, hence the test.
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    QStringList added;
    for (const QString& folder : wanted) {
        if (!m_watcher.directories().contains(folder))
            added << folder;
    }
    const QStringList failed = added.isEmpty() ? QStringList() : m_watcher.addPaths(added);
    // Asked after the adding, so that WhenUnwatched falls back to the timer when no folder could
    // be watched.
    const bool unwatched = m_watcher.directories().isEmpty();
    // Starting a running timer begins its interval anew, so the next try is counted from this
    // call.
    if (retry == Retry::Always || (retry == Retry::WhenUnwatched && unwatched))
        m_retry.start();
    else
        m_retry.stop();
    // True if at least one folder is newly watched: with two added and one failed, 2 > 1. The
    // caller then has to allow for a change made before the watch began.
    return added.size() > failed.size();
}

void PortWatch::stop()
{
    m_retry.stop();
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
}
