// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>

class CZolView;

// The single document. It has no data of its own: its content is the text of its one view, the
// terminal log, saved byte for byte (no header, no conversion) as a ".zol" file. It never asks
// to be saved.
class CZolDoc : public QObject
{
    Q_OBJECT
public:
    CZolDoc();

    void setView(CZolView* view) { m_view = view; }
    CZolView* getView() const { return m_view; }

    QString getTitle() const { return m_title; }
    QString getPathName() const { return m_pathName; }
    // Sets the full path; the title becomes the file's name, and the caption is built anew.
    void setPathName(const QString& path);
    bool isModified() const;

    // A new, empty document: no path, the log emptied. The title is left as it is, "Untitled"
    // from construction: a new document is made only at start-up.
    bool OnNewDocument();
    // Loads the file at path (a full path) into the log. Reports any failure in a message box
    // and returns false; the caller then ends the program.
    bool onOpenDocument(const QString& path);
    // Always agrees: closing the program never asks whether to save.
    bool SaveModified() { return true; }

    // Save and Save As. Both return true when the log was written.
    bool onFileSave();
    bool onFileSaveAs();

signals:
    // The document's title was set: the frame rebuilds its caption.
    void titleChanged(const QString& title);

private:
    // Writes the log's bytes to path and makes it the document's file. A failure is reported in
    // a message box and leaves the document as it was.
    bool saveLogTo(const QString& path);
    // The Save As dialog's answer, proposing the file's path or "<title>.zol" in the current
    // folder; empty for Cancel.
    QString chooseSaveAsPath() const;

    CZolView* m_view = nullptr;
    QString m_title;
    QString m_pathName;
};
