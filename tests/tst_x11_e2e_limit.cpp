// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestFiles.h"
#include "support/ZolSession.h"

#include "terminal/LogText.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

// The log's limit in the real program, with real keys and the middle button: a log at or near
// 1,048,575 bytes is edited, saved with Ctrl+S, and the file must still be one that zol can
// open again. Replacing a selection by more than it saves (a character by a line break, the
// invisible break between two blocks of a long line by a character) must not pass the limit.
class tst_E2ELimit : public QObject
{
    Q_OBJECT

private slots:
    void replacingASelectionKeepsTheFileOpenable_data();
    void replacingASelectionKeepsTheFileOpenable();
    void middleClickPastesOnlyWhatFits();

private:
    // A log of LIMIT - room bytes whose last line is one block of A and a continuation block
    // of three B.
    static QByteArray nearlyFullLog(int room);
    // Starts zol on the log, presses keys (or clicks the middle button in the log when keys is
    // empty), saves with Ctrl+S and returns the saved file.
    static QByteArray editAndSave(ZolSession& session, const QByteArray& log,
                                  const QStringList& keys);
    static bool pressMiddleButtonInLog(ZolSession& session);
};

namespace {
constexpr qsizetype LIMIT = LogText::TEXT_LIMIT;
const QByteArray LAST_LINE = QByteArray(LogText::BLOCK_CHARS, 'A') + "BBB";
} // namespace

QByteArray tst_E2ELimit::nearlyFullLog(int room)
{
    QByteArray log;
    const QByteArray line = QByteArray(78, 'x') + "\r\n";
    const qsizetype front = LIMIT - room - LAST_LINE.size();
    log.reserve(LIMIT);
    log += QByteArray(front % line.size(), 'w');
    while (log.size() < front)
        log += line;
    return log + LAST_LINE;
}

QByteArray tst_E2ELimit::editAndSave(ZolSession& session, const QByteArray& log,
                                     const QStringList& keys)
{
    const QString path = session.filePath("full.zol");
    if (!TestFiles::write(path, log))
        return "(not written)";
    // An old time stamp, so that the save shows as a new one.
    const utimbuf old{946684800, 946684800};
    if (::utime(QFile::encodeName(path).constData(), &old) != 0 || !session.launch({path}))
        return "(not started)";
    const bool edited =
        keys.isEmpty() ? pressMiddleButtonInLog(session) : session.keys(session.mainWindow(), keys);
    if (!edited || !session.keys(session.mainWindow(), {"ctrl+s"}))
        return "(no keys)";
    if (!QTest::qWaitFor(
            [&] { return QFileInfo(path).lastModified().toSecsSinceEpoch() > old.modtime; },
            10000)) {
        return "(not saved)";
    }
    return TestFiles::read(path);
}

bool tst_E2ELimit::pressMiddleButtonInLog(ZolSession& session)
{
    // The middle of the main window lies in the log view.
    QByteArray geometry;
    if (!ZolSession::xdotool(
            {"getwindowgeometry", "--shell", QString::number(session.mainWindow())}, &geometry)) {
        return false;
    }
    QPoint centre;
    for (const QByteArray& line : geometry.split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() != 2)
            continue;
        if (pair[0] == "X")
            centre.rx() += pair[1].toInt();
        else if (pair[0] == "Y")
            centre.ry() += pair[1].toInt();
        else if (pair[0] == "WIDTH")
            centre.rx() += pair[1].toInt() / 2;
        else if (pair[0] == "HEIGHT")
            centre.ry() += pair[1].toInt() / 2;
    }
    return ZolSession::click(centre, 2);
}

void tst_E2ELimit::replacingASelectionKeepsTheFileOpenable_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QByteArray>("lastLine");
    const QStringList overLastCharacter{"ctrl+End", "shift+Left"};
    const QStringList overBreak{"ctrl+End", "Left", "Left", "Left", "shift+Left"};
    QTest::newRow("Return over the last character of a full log")
        << 0 << (overLastCharacter + QStringList{"Return"}) << LAST_LINE;
    QTest::newRow("Return over the last character, one byte of room")
        << 1 << (overLastCharacter + QStringList{"Return"}) << LAST_LINE.chopped(1) + "\r\n";
    QTest::newRow("a character over the break between two blocks of a full log")
        << 0 << (overBreak + QStringList{"y"}) << LAST_LINE;
    QTest::newRow("a character over the break, one byte of room")
        << 1 << (overBreak + QStringList{"y"}) << LAST_LINE.chopped(3) + "yBBB";
}

void tst_E2ELimit::replacingASelectionKeepsTheFileOpenable()
{
    QFETCH(int, room);
    QFETCH(QStringList, keys);
    QFETCH(QByteArray, lastLine);
    const QByteArray log = nearlyFullLog(room);
    ZolSession session;
    const QByteArray saved = editAndSave(session, log, keys);
    QVERIFY2(saved.size() <= LIMIT, qPrintable(QString::number(saved.size())));
    QCOMPARE(saved.size(), log.size() - LAST_LINE.size() + lastLine.size());
    QVERIFY(saved == log.chopped(LAST_LINE.size()) + lastLine);
}

// The middle button pastes the primary selection, which this test owns, at the pointer.
void tst_E2ELimit::middleClickPastesOnlyWhatFits()
{
    QGuiApplication::clipboard()->setText("pqrst", QClipboard::Selection);
    const QByteArray log = nearlyFullLog(3);
    ZolSession session;
    const QByteArray saved = editAndSave(session, log, {});
    QCOMPARE(saved.size(), LIMIT);
    QVERIFY(saved.contains("pqr"));
    QVERIFY(!saved.contains("pqrs"));
}

QTEST_MAIN(tst_E2ELimit)
#include "tst_x11_e2e_limit.moc"
