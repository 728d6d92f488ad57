// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CapturedFiles.h"

#include <QFile>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

using Identity = std::pair<dev_t, ino_t>;

// Each capture's file, once per capture.
std::vector<Identity>& files()
{
    // Built on first use and shared by the whole process; each caller below holds filesMutex() for
    // as long as it uses the reference.
    static std::vector<Identity> captured;
    return captured;
}

// A capture may be closed from exit() on whichever thread called it.
std::mutex& filesMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

// Duplicates are kept on purpose of the count: two captures of one file make two entries, and the
// file stays listed until both are removed.
void CapturedFiles::add(dev_t device, ino_t inode)
{
    const std::lock_guard<std::mutex> lock(filesMutex());
    files().emplace_back(device, inode);
}

void CapturedFiles::remove(dev_t device, ino_t inode)
{
    const std::lock_guard<std::mutex> lock(filesMutex());
    std::vector<Identity>& captured = files();
    // Takes out one matching entry at most; a pair that is not listed changes nothing.
    const auto found = std::find(captured.begin(), captured.end(), Identity(device, inode));
    if (found != captured.end())
        captured.erase(found);
}

bool CapturedFiles::contains(const struct stat& info)
{
    const std::lock_guard<std::mutex> lock(filesMutex());
    const std::vector<Identity>& captured = files();
    return std::find(captured.begin(), captured.end(), Identity(info.st_dev, info.st_ino)) !=
           captured.end();
}

bool CapturedFiles::contains(const QString& path)
{
    struct stat info
    {
    };
    // The lock is taken only inside the other overload, since std::mutex must not be locked twice
    // by one thread.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && contains(info);
}

QString CapturedFiles::refusal(const QString& path, const QString& nextStep)
{
    // Both values go in with one arg() call, so a "%2" within the path stays as it is.
    return QStringLiteral("%1 is the capture of this session (--log) and cannot be replaced. %2")
        .arg(path, nextStep);
}
