// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/PortWatch.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Links followed from the device's name; a loop ends here too.
constexpr int MAX_LINKS = 8;

QString nearestExistingFolder(const QString& folder)
{
    QString path = QDir::cleanPath(folder);
    while (!QFileInfo(path).isDir() && path != QDir::rootPath())
        path = QFileInfo(path).absolutePath();
    return path;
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
    QFileInfo name(QFileInfo(devicePath).absoluteFilePath());
    for (int links = 0; links <= MAX_LINKS; ++links) {
        const QString folder = nearestExistingFolder(name.absolutePath());
        if (!folders.contains(folder))
            folders << folder;
        if (!name.isSymLink() || name.symLinkTarget().isEmpty())
            break;
        name = QFileInfo(name.symLinkTarget());
    }
    return folders;
}

bool PortWatch::watch(const QString& devicePath, bool retry)
{
    const QStringList wanted = retry ? QStringList() : foldersOf(devicePath);
    QStringList gone;
    for (const QString& folder : m_watcher.directories()) {
        if (!wanted.contains(folder))
            gone << folder;
    }
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    QStringList added;
    for (const QString& folder : wanted) {
        if (!m_watcher.directories().contains(folder))
            added << folder;
    }
    const QStringList failed = added.isEmpty() ? QStringList() : m_watcher.addPaths(added);
    if (retry || m_watcher.directories().isEmpty())
        m_retry.start();
    else
        m_retry.stop();
    return added.size() > failed.size();
}

void PortWatch::stop()
{
    m_retry.stop();
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
}
