// SPDX-License-Identifier: GPL-3.0-or-later

#include "FuzzSupport.h"

#include "app/ZolFile.h"
#include "terminal/CZolView.h"
#include "terminal/LogCursor.h"
#include "terminal/LogText.h"

#include <QMimeData>
#include <QTemporaryDir>

#include <memory>

// A file's bytes through the file loader into a fresh log view and out again. The input is the
// file. Checked:
// - a file saved and loaded again holds the same bytes;
// - the log saves exactly the bytes it loaded: every byte value, lone CR and LF, NUL, long lines;
// - the length the view keeps is the file's size;
// - the selection copied in two parts, cut at a position the input picks, joins to the whole;
// - text received after the load follows the file's bytes unchanged.

namespace {

using FuzzSupport::require;

// Opens the clipboard path of the view to the fuzzer.
class CopyingView : public CZolView
{
public:
    QByteArray copy(int from, int to)
    {
        LogCursor cursor(document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        const std::unique_ptr<QMimeData> mime(createMimeDataFromSelection());
        return mime->text().toLatin1();
    }
};

const QString& filePath()
{
    static QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("fuzz.zol"));
    return path;
}

QByteArray savedAndLoaded(const QByteArray& bytes)
{
    QString message;
    require(ZolFile::save(filePath(), bytes, message), "the file is saved");
    QByteArray loaded;
    require(ZolFile::load(filePath(), loaded, message), "the file is loaded");
    return loaded;
}

int cutPosition(const QByteArray& bytes, int characters)
{
    if (bytes.size() < 2)
        return 0;
    const int picked = (uchar(bytes[0]) << 8) | uchar(bytes[1]);
    return picked % (characters + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(LogText::TEXT_LIMIT))
        return 0;
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray loaded = savedAndLoaded(file);
    require(loaded == file, "a saved file loads the same bytes", file, loaded);

    CopyingView view;
    view.loadBytes(loaded);
    const QByteArray saved = view.saveBytes();
    require(saved == file, "bytes -> text -> bytes is the identity", file, saved);
    require(view.textLength() == file.size(), "the kept length is the file's size",
            QByteArray::number(file.size()), QByteArray::number(view.textLength()));

    const int end = view.document()->characterCount() - 1;
    const int cut = cutPosition(file, end);
    const QByteArray copied = view.copy(0, cut) + view.copy(cut, end);
    require(copied == file, "a copy in two parts joins to the whole", file, copied);

    const CString received = "TX: AT+ZV Version\r\n";
    view.appendText(received);
    const QByteArray appended = file + QByteArray::fromStdString(received);
    require(view.saveBytes() == appended, "received text follows the loaded bytes", appended,
            view.saveBytes());
    return 0;
}
