// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/FolderOfRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

// Makes the run's folder and, only if that worked, a runtime folder inside it; tempPath() reads
// TMPDIR here, so useExistingTemporaryFolder() must come first to affect the place.
FolderOfRun::FolderOfRun() : m_folder(QDir::tempPath() + QStringLiteral("/zol-XXXXXX"))
{
    if (m_folder.isValid())
        provideRuntimeFolder();
}

void FolderOfRun::useExistingTemporaryFolder()
{
    const QString named = qEnvironmentVariable("TMPDIR");
    if (!named.isEmpty() && !QFileInfo(named).isDir())
        qunsetenv("TMPDIR");
}

void FolderOfRun::provideRuntimeFolder()
{
    const QString named = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!named.isEmpty() && QFileInfo(named).isDir())
        return;
    // Qt asks for the owner's access alone, as the session's own runtime folder has.
    const QString runtime = m_folder.filePath(QStringLiteral("runtime"));
    // The variable is set only once the folder exists; a failed mkdir leaves the environment
    // unchanged.
    if (::mkdir(QFile::encodeName(runtime).constData(), 0700) == 0)
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}
