// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

// String 128, the document type: seven fields separated by newlines. Field 0 is the window
// title, 1 the document name (empty: a document without a file is "Untitled"), 3 the file filter
// name, 4 the file extension.
class DocumentString
{
public:
    static constexpr const char* TEXT =
        "zol\n\nZol\nZol Files (*.zol)\n.zol\nZol.Document\nZol Document";

    enum Index
    {
        WindowTitle = 0,
        DocName = 1,
        FileNewName = 2,
        FilterName = 3,
        FilterExt = 4,
        RegFileTypeId = 5,
        RegFileTypeName = 6
    };

    static QString field(Index index);
    // The title of a document without a file.
    static QString untitledTitle();
    // The Save As dialog's file types: ours first, then all files.
    static QStringList saveAsFilters();
};
