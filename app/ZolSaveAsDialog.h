#pragma once

#include <QFileDialog>
#include <QString>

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

private:
    void OnFilterSelected(const QString& filter);
    void OnNameChanged(const QString& name);

    QLineEdit* m_nameField = nullptr;
    QString m_name;         // the field's text now
    QString m_previousName; // and before its last change
};
