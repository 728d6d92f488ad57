#include "support/ZolSession.h"

#include <QTest>

// The AT-Commands panel of the real program, driven with real X input: where it stands, how a
// row and the field reach the device, and what the log shows of it.
class TestE2EPanel : public QObject
{
    Q_OBJECT

private slots:
    void panelStandsBesideTheLog();
    void rowPickedWithKeyboardIsSent_data();
    void rowPickedWithKeyboardIsSent();
    void enterInFieldSends_data();
    void enterInFieldSends();
    void clearEmptiesTheLog();
    void mainWindowKeysDoNothingInThePanel();

private:
    static bool Launch(ZolSession& session);
    static bool PressButton(ZolSession& session, const QString& name);
};

bool TestE2EPanel::Launch(ZolSession& session)
{
    // The panel is filled once it shows on the bus.
    return session.launch() && !session.commandField().isEmpty();
}

bool TestE2EPanel::PressButton(ZolSession& session, const QString& name)
{
    const QJsonObject button = session.waitForAccessible("push button", name);
    return !button.isEmpty() && ZolSession::click(ZolSession::centreOf(button));
}

void TestE2EPanel::panelStandsBesideTheLog()
{
    ZolSession session;
    QVERIFY(Launch(session));
    const QList<QJsonObject> tree = session.accessibleTree();
    const QJsonObject dialog = ZolSession::nodeIn(tree, "dialog", "AT-Commands");
    QVERIFY(!dialog.isEmpty());

    // The template measures the panel in dialog units of its font: 275 x 155, placed at 250, 5
    // from the log's top-left corner. Its Courier New 8 pt is Liberation Mono here, 7 px wide
    // on average and 12 px high at the X server's 96 dpi; a unit is a quarter of the one across
    // and an eighth of the other down, rounded down in pixels.
    const QRect client = ZolSession::rectOf(dialog);
    QCOMPARE(client.size(), QSize(481, 232));

    const QJsonObject log = ZolSession::logNodeIn(tree);
    QVERIFY(!log.isEmpty());
    // As a dialog template's position, it is that of the client area: the frame sits around.
    const QPoint panelCorner = client.topLeft();
    const QPoint expected = ZolSession::rectOf(log).topLeft() + QPoint(437, 7);
    QVERIFY2((panelCorner - expected).manhattanLength() <= 2,
             qPrintable(QStringLiteral("panel at %1,%2, expected %3,%4")
                            .arg(panelCorner.x())
                            .arg(panelCorner.y())
                            .arg(expected.x())
                            .arg(expected.y())));
    // Owned by the main window: it stays above it and goes with it.
    QCOMPARE(ZolSession::transientFor(session.panelWindow()), session.mainWindow());

    QCOMPARE(session.commandField().value("text").toString(),
             QStringLiteral("AT+ZV Discovery All"));
    QStringList rows;
    for (const QJsonObject& node : tree) {
        if (node.value("role").toString() == "list item") {
            rows << node.value("name").toString();
            QVERIFY2(!node.value("selected").toBool(), "a row is selected at start-up");
        }
    }
    const QStringList expectedRows{"AT+ZV Discovery All#             Search for Bluetooth device",
                                   "AT+ZV EnableBond BTaddr 7590#    BTaddr=12 Bytes PINcode max16",
                                   "AT+ZV Bond BTaddr 7590#          Bond BTaddr PIN",
                                   "AT+ZV SPPConnect BTaddr#         connect serial mode",
                                   "           ",
                                   "AT+ZV Version#                   ask the version"};
    QCOMPARE(rows, expectedRows);
}

void TestE2EPanel::rowPickedWithKeyboardIsSent_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("command");

    QTest::newRow("row 6 with Home and Down")
        << (QStringList{"Home"} << QStringList(5, "Down")) << "AT+ZV Version";
    QTest::newRow("row 2, description left out")
        << QStringList{"Home", "Down"} << "AT+ZV EnableBond BTaddr 7590";
    QTest::newRow("spacer row sends its eleven spaces")
        << QStringList{"End", "Up"} << QString(11, QLatin1Char(' '));
}

void TestE2EPanel::rowPickedWithKeyboardIsSent()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, command);

    ZolSession session;
    QVERIFY(Launch(session));
    // The list has the focus when the panel opens.
    QVERIFY(session.keys(session.panelWindow(), keys));
    QTRY_COMPARE_WITH_TIMEOUT(session.commandField().value("text").toString(), command, 5000);
    QVERIFY(PressButton(session, "Send this line"));

    const QByteArray line = command.toLatin1() + '\r';
    const QByteArray sent = session.readDevice(line);
    QCOMPARE(sent, line);
    QVERIFY(session.writeDevice("AT-ZV Reply to the test\r\n"));
    const QString expected = "TX: " + command + "\nAT-ZV Reply to the test\n";
    QCOMPARE(session.waitForLogText(expected), expected);
}

void TestE2EPanel::enterInFieldSends_data()
{
    QTest::addColumn<QString>("typed");

    QTest::newRow("edited command") << "AT+ZV Bond 0A1B2C3D4E01 1234";
    QTest::newRow("percent signs go out unchanged") << "AT+ZV %s %d 100%";
    QTest::newRow("empty field sends a lone CR") << QString();
}

void TestE2EPanel::enterInFieldSends()
{
    QFETCH(QString, typed);

    ZolSession session;
    QVERIFY(Launch(session));
    QVERIFY(ZolSession::click(ZolSession::centreOf(session.commandField())));
    QVERIFY(session.keys(session.panelWindow(), {"ctrl+a", "BackSpace"}));
    if (!typed.isEmpty()) {
        QVERIFY(session.type(session.panelWindow(), typed));
    }
    QTRY_COMPARE_WITH_TIMEOUT(session.commandField().value("text").toString(), typed, 5000);
    QVERIFY(session.keys(session.panelWindow(), {"Return"}));

    const QByteArray line = typed.toLatin1() + '\r';
    QCOMPARE(session.readDevice(line), line);
    QCOMPARE(session.waitForLogText("TX: " + typed + "\n"), "TX: " + typed + "\n");
    // Enter sends and keeps the panel: a second Enter sends again.
    QVERIFY(session.hasWindow(ZolSession::patternFor("AT-Commands")));
    QVERIFY(session.keys(session.panelWindow(), {"Return"}));
    QCOMPARE(session.readDevice(line), line);
}

void TestE2EPanel::clearEmptiesTheLog()
{
    ZolSession session;
    QVERIFY(Launch(session));
    QVERIFY(session.writeDevice("AT-ZV DiscoveryPending\r\n"));
    QCOMPARE(session.waitForLogText("Pending"), QStringLiteral("AT-ZV DiscoveryPending\n"));
    QVERIFY(PressButton(session, "Clear Text-Window"));
    QVERIFY(session.waitUntilNoNode([](const QJsonObject& node) {
        return node.value("role").toString() == "text" &&
               node.value("text").toString().contains("Pending");
    }));
    QCOMPARE(session.logText(), QString());
    // Nothing went to the device.
    QCOMPARE(session.readDevice("\r", 300), QByteArray());
}

void TestE2EPanel::mainWindowKeysDoNothingInThePanel()
{
    ZolSession session;
    QVERIFY(Launch(session));
    QVERIFY(ZolSession::click(ZolSession::centreOf(session.commandField())));
    QVERIFY(session.keys(session.panelWindow(), {"ctrl+a", "BackSpace", "ctrl+s"}));
    // Keys are handled in the order they come: once the field shows the character typed after
    // Ctrl+S, Ctrl+S has been dealt with, and a Save As it opened would be up by now (and would
    // have taken the character).
    QVERIFY(session.type(session.panelWindow(), "x"));
    QTRY_COMPARE_WITH_TIMEOUT(session.commandField().value("text").toString(), QString("x"), 5000);
    QVERIFY2(!session.hasWindow(ZolSession::patternFor("Save As")),
             "the main window's Ctrl+S acted in the panel");
    // The same keys in the main window do open it.
    const qulonglong dialog = session.openSaveAs(session.mainWindow());
    QVERIFY(dialog != 0);
    QVERIFY(session.keys(dialog, {"Escape"}));
}

QTEST_MAIN(TestE2EPanel)
#include "tst_x11_e2e_panel.moc"
