// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QTemporaryDir>

// The one temporary folder of a run, made before the toolkit starts and removed with this
// object. Qt's file dialog keeps its settings there (zol keeps none), and Qt's runtime folder
// is a folder inside it when the session names none: without XDG_RUNTIME_DIR, Qt makes
// TMPDIR/runtime-<user> and leaves it behind.
class FolderOfRun
{
public:
    // Makes the folder, and points XDG_RUNTIME_DIR into it when it names no folder.
    FolderOfRun();
    FolderOfRun(const FolderOfRun&) = delete;
    FolderOfRun& operator=(const FolderOfRun&) = delete;

    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }

    // A TMPDIR that names no folder gives Qt an empty temporary path, and then its folders at
    // the root of the file system. Such a TMPDIR is dropped for this process, which then uses
    // /tmp, as the C library does. Called before anything makes a temporary file.
    static void useExistingTemporaryFolder();

private:
    void provideRuntimeFolder();

    QTemporaryDir m_folder;
};
