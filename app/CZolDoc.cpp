// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CZolDoc.h"

#include "app/ZolFile.h"
#include "app/ZolMessageBox.h"
#include "app/ZolSaveAsDialog.h"
#include "res/DocumentString.h"
#include "terminal/CZolView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Shows the wait cursor for as long as the file is being written.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

CZolDoc::CZolDoc() : m_title(DocumentString::untitledTitle()) {}

void CZolDoc::setPathName(const QString& path)
{
    m_pathName = QFileInfo(path).absoluteFilePath();
    m_title = QFileInfo(m_pathName).fileName();
    emit titleChanged(m_title);
}

bool CZolDoc::isModified() const
{
    return m_view && m_view->document()->isModified();
}

bool CZolDoc::OnNewDocument()
{
    m_pathName.clear();
    if (m_view)
        m_view->loadBytes(QByteArray());
    return true;
}

bool CZolDoc::onOpenDocument(const QString& path)
{
    QByteArray bytes;
    QString message;
    if (!ZolFile::load(path, bytes, message)) {
        ZolMessageBox::show(message);
        return false;
    }
    if (m_view)
        m_view->loadBytes(bytes);
    setPathName(path);
    return true;
}

bool CZolDoc::onFileSave()
{
    // A file that may not be written is no failure for Save: it asks for a new name, as for a
    // log without a file. (ZolFile::save refuses to replace one as well, for Save As.)
    if (m_pathName.isEmpty() || !QFileInfo::exists(m_pathName) || ZolFile::isReadOnly(m_pathName))
        return onFileSaveAs();
    return saveLogTo(m_pathName);
}

bool CZolDoc::onFileSaveAs()
{
    const QString path = chooseSaveAsPath();
    if (path.isEmpty())
        return false;
    return saveLogTo(path);
}

bool CZolDoc::saveLogTo(const QString& path)
{
    const QByteArray bytes = m_view ? m_view->saveBytes() : QByteArray();
    QString message;
    bool written;
    {
        const WaitCursor wait;
        written = ZolFile::save(path, bytes, message);
    }
    if (!written) {
        ZolMessageBox::show(message);
        return false;
    }
    if (m_view)
        m_view->document()->setModified(false);
    setPathName(path);
    return true;
}

QString CZolDoc::chooseSaveAsPath() const
{
    const QString proposed = m_pathName.isEmpty()
                                 ? QDir::current().absoluteFilePath(
                                       m_title + DocumentString::field(DocumentString::FilterExt))
                                 : m_pathName;
    return ZolSaveAsDialog::choosePath(m_view ? m_view->window() : nullptr, proposed);
}
