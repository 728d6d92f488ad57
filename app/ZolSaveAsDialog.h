// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFileDialog>
#include <QString>

#include <functional>

class QLineEdit;

// The Save As dialog: our file type first, then all files, and the default extension.
//
// "All Files (*.*)" means every file, as it does where the pattern comes from. Qt takes "*.*"
// literally: its own dialog would hide every name without a dot, and on choosing the type it
// turns the extension of the name in the field into "*", so that "Untitled.zol" would be saved
// as "Untitled.*". While that type is chosen the list shows every file and the name stays as
// it was. (A native dialog does neither, and has no widgets to correct.)
class ZolSaveAsDialog : public QFileDialog
{
public:
    ZolSaveAsDialog(QWidget* parent, const QString& proposedPath);

    // Runs the dialog on proposedPath; the chosen full path, or an empty string for Cancel.
    static QString choosePath(QWidget* parent, const QString& proposedPath);

    // Tests install a chooser that answers in place of the dialog, as they install a recorder
    // for the message boxes; an empty chooser restores the dialog.
    using Chooser = std::function<QString(const QString& proposedPath)>;
    static void setChooser(Chooser chooser);

private:
    static Chooser& chooser();

    void onFilterSelected(const QString& filter);
    void onNameChanged(const QString& name);

    QLineEdit* m_nameField = nullptr;
    QString m_name;         // the field's text now
    QString m_previousName; // and before its last change
};
