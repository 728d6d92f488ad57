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

CZolDoc::CZolDoc() : m_title(DocumentString::UntitledTitle()) {}

void CZolDoc::SetPathName(const QString& path)
{
    m_pathName = QFileInfo(path).absoluteFilePath();
    m_title = QFileInfo(m_pathName).fileName();
    emit titleChanged(m_title);
}

bool CZolDoc::IsModified() const
{
    return m_view && m_view->document()->isModified();
}

bool CZolDoc::OnNewDocument()
{
    m_pathName.clear();
    if (m_view) {
        m_view->LoadBytes(QByteArray());
    }
    return true;
}

bool CZolDoc::OnOpenDocument(const QString& path)
{
    QByteArray bytes;
    QString message;
    if (!ZolFile::Load(path, bytes, message)) {
        ZolMessageBox::Show(message);
        return false;
    }
    if (m_view) {
        m_view->LoadBytes(bytes);
    }
    SetPathName(path);
    return true;
}

bool CZolDoc::OnFileSave()
{
    // A file that may not be written is no failure for Save: it asks for a new name, as for a
    // log without a file. (ZolFile::Save refuses to replace one as well, for Save As.)
    if (m_pathName.isEmpty() || !QFileInfo::exists(m_pathName) || ZolFile::IsReadOnly(m_pathName)) {
        return OnFileSaveAs();
    }
    return SaveLogTo(m_pathName);
}

bool CZolDoc::OnFileSaveAs()
{
    const QString path = ChooseSaveAsPath();
    if (path.isEmpty()) {
        return false;
    }
    return SaveLogTo(path);
}

bool CZolDoc::SaveLogTo(const QString& path)
{
    const QByteArray bytes = m_view ? m_view->SaveBytes() : QByteArray();
    QString message;
    bool written;
    {
        const WaitCursor wait;
        written = ZolFile::Save(path, bytes, message);
    }
    if (!written) {
        ZolMessageBox::Show(message);
        return false;
    }
    if (m_view) {
        m_view->document()->setModified(false);
    }
    SetPathName(path);
    return true;
}

QString CZolDoc::ChooseSaveAsPath() const
{
    const QString proposed = m_pathName.isEmpty()
                                 ? QDir::current().absoluteFilePath(
                                       m_title + DocumentString::Field(DocumentString::FilterExt))
                                 : m_pathName;
    return ZolSaveAsDialog::ChoosePath(m_view ? m_view->window() : nullptr, proposed);
}
