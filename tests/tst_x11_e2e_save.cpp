// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ZolSession.h"

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

// Saving the log of the real program: Ctrl+S on an untitled log goes through the Save As
// dialog, the file holds exactly the log's bytes, and starting zol with it shows them again.
class tst_E2ESave : public QObject
{
    Q_OBJECT

private slots:
    void ctrlSOnUntitledProposesUntitledZol();
    void saveAsLeavesNoSettingsBehind();
    void savedFileOpensAgainAndSavesInPlace();
    void pastedTextIsSavedAsBytes_data();
    void pastedTextIsSavedAsBytes();

private:
    static QByteArray ReadFile(const QString& path);
    static QStringList filesUnder(const QString& folder);
    static QByteArray sendVersionAndReply(ZolSession& session);
};

// What the device says in these tests: line ends of every kind, and bytes above 0x7F.
static const QByteArray REPLY = "AT-ZV Version zol \xB5-module 1.0\n\r\nAT-ZV Device "
                                "0A1B2C3D4E01 Sim Headset\r\r\rtail";

QByteArray tst_E2ESave::ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not readable)");
}

QStringList tst_E2ESave::filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QByteArray tst_E2ESave::sendVersionAndReply(ZolSession& session)
{
    // Row 6 of the panel (the list has the focus at start-up), then Send with Space.
    QStringList keys{"Home"};
    keys << QStringList(5, "Down") << "Tab"
         << "Tab"
         << "space";
    if (!session.keys(session.panelWindow(), keys) ||
        session.readDevice("AT+ZV Version\r") != "AT+ZV Version\r" || !session.writeDevice(REPLY) ||
        !session.waitUntilDeviceDrained()) {
        return QByteArray();
    }
    return "TX: AT+ZV Version\r\n" + ZolSession::translateReceived(REPLY);
}

void tst_E2ESave::ctrlSOnUntitledProposesUntitledZol()
{
    ZolSession session;
    QVERIFY(session.launch());
    const QByteArray expected = sendVersionAndReply(session);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(ZolSession::savedForm(session.waitForLogText("tail")), expected);

    const qulonglong dialog = session.openSaveAs(session.mainWindow());
    QVERIFY2(dialog != 0, "Ctrl+S opened no Save As dialog");
    const QJsonObject name = session.waitForNode([](const QJsonObject& node) {
        return node.value("role").toString() == "text" &&
               node.value("text").toString() == "Untitled.zol";
    });
    QVERIFY2(!name.isEmpty(), "the dialog does not propose Untitled.zol");
    QVERIFY(!session.waitForAccessible("", "Zol Files (*.zol)").isEmpty());

    // Accept the proposal as it stands: the file goes into zol's current folder.
    QVERIFY(session.keys(dialog, {"Return"}));
    const QString path = session.filePath("Untitled.zol");
    QVERIFY(session.waitForWindowName(session.mainWindow(), "Untitled.zol - zol"));
    QCOMPARE(ReadFile(path), expected);
}

void tst_E2ESave::saveAsLeavesNoSettingsBehind()
{
    ZolSession session;
    QVERIFY(session.launch());
    const qulonglong dialog = session.openSaveAs(session.mainWindow());
    QVERIFY(dialog != 0);
    QVERIFY(session.acceptSaveAs(dialog, session.mainWindow(), session.filePath("a.zol")));
    QVERIFY(session.keys(session.mainWindow(), {"alt+F4"}));
    QCOMPARE(session.waitForExit(), 0);
    // zol keeps no settings, though Qt's file dialog would write its history to QtProject.conf
    // in the user's configuration folder when it goes.
    QCOMPARE(filesUnder(session.filePath("xdg_config_home")), QStringList());
}

void tst_E2ESave::savedFileOpensAgainAndSavesInPlace()
{
    ZolSession second;
    const QString path = second.filePath("log with spaces.zol");
    QByteArray saved;
    {
        ZolSession first;
        QVERIFY(first.launch());
        saved = sendVersionAndReply(first);
        QVERIFY(!saved.isEmpty());
        const qulonglong dialog = first.openSaveAs(first.mainWindow());
        QVERIFY(dialog != 0);
        QVERIFY(first.acceptSaveAs(dialog, first.mainWindow(), path));
        QCOMPARE(ReadFile(path), saved);
    }
    QVERIFY(second.launch({path}));
    QCOMPARE(ZolSession::savedForm(second.logText()), saved);
    // The module's output follows the loaded text; Save then writes in place, without a dialog.
    QVERIFY(second.writeDevice("more\r\n"));
    QVERIFY(second.waitForLogText("more").contains("more"));
    QVERIFY(second.keys(second.mainWindow(), {"ctrl+s"}));
    QVERIFY(second.waitForWindowName(second.mainWindow(), "log with spaces.zol - zol"));
    QTRY_COMPARE_WITH_TIMEOUT(ReadFile(path), saved + "more\r\n", 5000);
    QVERIFY(!second.hasWindow(ZolSession::patternFor("Save As")));
}

void tst_E2ESave::pastedTextIsSavedAsBytes_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("LF becomes a line break") << "one\ntwo" << QByteArray("one\r\ntwo");
    QTest::newRow("CRLF stays one line break") << "one\r\ntwo" << QByteArray("one\r\ntwo");
    QTest::newRow("lone CR becomes a line break") << "one\rtwo" << QByteArray("one\r\ntwo");
    QTest::newRow("Latin-1 letters are kept as bytes") << QStringLiteral("Gr\u00FC\u00DFe \u00B5")
                                                       << QByteArray("Gr\xFC\xDF"
                                                                     "e \xB5");
    QTest::newRow("characters outside Latin-1 become ?")
        << QStringLiteral("5 \u20AC, \u4E2D, \U0001F600.") << QByteArray("5 ?, ?, ?.");
}

void tst_E2ESave::pastedTextIsSavedAsBytes()
{
    QFETCH(QString, pasted);
    QFETCH(QByteArray, saved);

    ZolSession session;
    QVERIFY(session.launch());
    QGuiApplication::clipboard()->setText(pasted);
    QVERIFY(session.keys(session.mainWindow(), {"ctrl+End", "ctrl+v"}));
    // The text reaches the log once this process has served the clipboard to zol.
    QTRY_VERIFY_WITH_TIMEOUT(!session.logText().isEmpty(), 5000);

    const qulonglong dialog = session.openSaveAs(session.mainWindow());
    QVERIFY(dialog != 0);
    const QString path = session.filePath("pasted.zol");
    QVERIFY(session.acceptSaveAs(dialog, session.mainWindow(), path));
    QCOMPARE(ReadFile(path), saved);
}

QTEST_MAIN(tst_E2ESave)
#include "tst_x11_e2e_save.moc"
