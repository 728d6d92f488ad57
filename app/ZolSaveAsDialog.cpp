// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ZolSaveAsDialog.h"

#include "res/DocumentString.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>

namespace {
// Asks for a path to save to, through a corrected Qt file dialog or, when one is set, a chooser
// that replaces it. The constructor fills in the proposed folder and name, then follows edits of
// the name field, keeping its current and previous text. When the last filter is picked, the
// filter slot uses that short history to take back Qt's change of the name.
QString allFilesFilter()
{
    return DocumentString::saveAsFilters().constLast();
}
} // namespace

QString ZolSaveAsDialog::choosePath(QWidget* parent, const QString& proposedPath)
{
    if (chooser())
        return chooser()(proposedPath);
    ZolSaveAsDialog dialog(parent, proposedPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
}

void ZolSaveAsDialog::setChooser(Chooser chooser)
{
    ZolSaveAsDialog::chooser() = std::move(chooser);
}

ZolSaveAsDialog::Chooser& ZolSaveAsDialog::chooser()
{
    static Chooser current;
    return current;
}

ZolSaveAsDialog::ZolSaveAsDialog(QWidget* parent, const QString& proposedPath)
    : QFileDialog(parent, QStringLiteral("Save As"))
{
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters(DocumentString::saveAsFilters());
    setDefaultSuffix(DocumentString::field(DocumentString::FilterExt).mid(1));
    setDirectory(QFileInfo(proposedPath).absolutePath());
    m_nameField = findChild<QLineEdit*>();
    if (m_nameField) {
        // Start from the field's text before the signal is connected; selectFile below then passes
        // the proposed name through onNameChanged.
        m_name = m_nameField->text();
        connect(m_nameField, &QLineEdit::textChanged, this, &ZolSaveAsDialog::onNameChanged);
    }
    selectFile(QFileInfo(proposedPath).fileName());
    connect(this, &QFileDialog::filterSelected, this, &ZolSaveAsDialog::onFilterSelected);
}

void ZolSaveAsDialog::onNameChanged(const QString& name)
{
    // One step back is enough: when Qt turns "Untitled.zol" into "Untitled.*", the first is kept
    // here for onFilterSelected.
    m_previousName = m_name;
    m_name = name;
}

void ZolSaveAsDialog::onFilterSelected(const QString& filter)
{
    if (filter != allFilesFilter())
        return;
    // Qt has just applied "*.*": widen it to every name, and undo its "*" extension.
    if (auto* files = findChild<QFileSystemModel*>())
        files->setNameFilters({QStringLiteral("*")});
    // Without a "*" suffix Qt left the name alone, and restoring would throw away the user's last
    // edit.
    if (m_nameField && QFileInfo(m_name).suffix() == QLatin1String("*"))
        m_nameField->setText(m_previousName);
}
