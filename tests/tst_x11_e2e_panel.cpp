// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ZolSession.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

// The AT-Commands panel of the real program, driven with real X input: where it stands, how a
// row and the field reach the device, and what the log shows of it.
class tst_E2EPanel : public QObject
{
    Q_OBJECT

private slots:
    void panelStandsBesideTheLog();
    void rowPickedWithKeyboardIsSent_data();
    void rowPickedWithKeyboardIsSent();
    void enterInFieldSends_data();
    void enterInFieldSends();
    void clearEmptiesTheLog();
    void pastedLinesSendOneLine_data();
    void pastedLinesSendOneLine();
    void editSurvivesClicksThatChangeNoSelection_data();
    void editSurvivesClicksThatChangeNoSelection();
    void frameOffersOnlyMoving();
    void mainWindowKeysDoNothingInThePanel();
    void upAndDownRecallTheLinesSent();

private:
    static bool launch(ZolSession& session);
    static bool pressButton(ZolSession& session, const QString& name);
    static QList<QJsonObject> listRows(const QList<QJsonObject>& tree);
    static bool clearField(ZolSession& session);
    static QList<qulonglong> propertyNumbers(qulonglong window, const QString& property);
};

bool tst_E2EPanel::launch(ZolSession& session)
{
    // The panel is filled once it shows on the bus.
    return session.launch() && !session.commandField().isEmpty();
}

bool tst_E2EPanel::pressButton(ZolSession& session, const QString& name)
{
    const QJsonObject button = session.waitForAccessible("push button", name);
    return !button.isEmpty() && ZolSession::click(ZolSession::centreOf(button));
}

QList<QJsonObject> tst_E2EPanel::listRows(const QList<QJsonObject>& tree)
{
    QList<QJsonObject> rows;
    for (const QJsonObject& node : tree) {
        if (node.value("role").toString() == "list item")
            rows << node;
    }
    return rows;
}

bool tst_E2EPanel::clearField(ZolSession& session)
{
    return ZolSession::click(ZolSession::centreOf(session.commandField())) &&
           session.keys(session.panelWindow(), {"ctrl+a", "BackSpace"});
}

QList<qulonglong> tst_E2EPanel::propertyNumbers(qulonglong window, const QString& property)
{
    // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 1"
    const QString text = ZolSession::windowProperty(window, property);
    QList<qulonglong> numbers;
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return numbers;
    for (const QString& field : text.mid(equals + 1).split(QLatin1Char(',')))
        numbers << field.trimmed().toULongLong(nullptr, 0);
    return numbers;
}

void tst_E2EPanel::panelStandsBesideTheLog()
{
    ZolSession session;
    QVERIFY(launch(session));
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
                                   "Blank row: eleven spaces",
                                   "AT+ZV Version#                   ask the version"};
    QCOMPARE(rows, expectedRows);
}

void tst_E2EPanel::rowPickedWithKeyboardIsSent_data()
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

void tst_E2EPanel::rowPickedWithKeyboardIsSent()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, command);

    ZolSession session;
    QVERIFY(launch(session));
    // The list has the focus when the panel opens.
    QVERIFY(session.keys(session.panelWindow(), keys));
    QTRY_COMPARE_WITH_TIMEOUT(session.commandField().value("text").toString(), command, 5000);
    QVERIFY(pressButton(session, "Send this line"));

    const QByteArray line = command.toLatin1() + '\r';
    const QByteArray sent = session.readDevice(line);
    QCOMPARE(sent, line);
    QVERIFY(session.writeDevice("AT-ZV Reply to the test\r\n"));
    const QString expected = "TX: " + command + "\nAT-ZV Reply to the test\n";
    QCOMPARE(session.waitForLogText(expected), expected);
}

void tst_E2EPanel::enterInFieldSends_data()
{
    QTest::addColumn<QString>("typed");

    QTest::newRow("edited command") << "AT+ZV Bond 0A1B2C3D4E01 1234";
    QTest::newRow("percent signs go out unchanged") << "AT+ZV %s %d 100%";
    QTest::newRow("empty field sends a lone CR") << QString();
}

void tst_E2EPanel::enterInFieldSends()
{
    QFETCH(QString, typed);

    ZolSession session;
    QVERIFY(launch(session));
    QVERIFY(ZolSession::click(ZolSession::centreOf(session.commandField())));
    QVERIFY(session.keys(session.panelWindow(), {"ctrl+a", "BackSpace"}));
    if (!typed.isEmpty())
        QVERIFY(session.type(session.panelWindow(), typed));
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

void tst_E2EPanel::clearEmptiesTheLog()
{
    ZolSession session;
    QVERIFY(launch(session));
    QVERIFY(session.writeDevice("AT-ZV DiscoveryPending\r\n"));
    QCOMPARE(session.waitForLogText("Pending"), QStringLiteral("AT-ZV DiscoveryPending\n"));
    QVERIFY(pressButton(session, "Clear Text-Window"));
    QVERIFY(session.waitUntilNoNode([](const QJsonObject& node) {
        return node.value("role").toString() == "text" &&
               node.value("text").toString().contains("Pending");
    }));
    QCOMPARE(session.logText(), QString());
    // Nothing went to the device.
    QCOMPARE(session.readDevice("\r", 300), QByteArray());
}

void tst_E2EPanel::pastedLinesSendOneLine_data()
{
    QTest::addColumn<bool>("primarySelection");
    QTest::addColumn<QString>("pasted");

    QTest::newRow("Ctrl+V of lines ending in CR LF")
        << false << "AT+ZV Version\r\nAT+ZV Discovery All\r\n";
    QTest::newRow("Ctrl+V of lines ending in LF")
        << false << "AT+ZV Version\nAT+ZV Discovery All\n";
    QTest::newRow("Ctrl+V of lines ending in CR") << false << "AT+ZV Version\rAT+ZV Discovery All";
    QTest::newRow("middle click of lines ending in CR LF")
        << true << "AT+ZV Version\r\nAT+ZV Discovery All\n";
    QTest::newRow("middle click of lines ending in LF") << true << "AT+ZV Version\nAT+ZV Bond";
}

void tst_E2EPanel::pastedLinesSendOneLine()
{
    QFETCH(bool, primarySelection);
    QFETCH(QString, pasted);

    ZolSession session;
    QVERIFY(launch(session));
    QVERIFY(clearField(session));
    QTRY_COMPARE_WITH_TIMEOUT(session.commandField().value("text").toString(), QString(), 5000);
    // This process owns the selection; zol fetches it while the waits below serve events.
    if (primarySelection) {
        QGuiApplication::clipboard()->setText(pasted, QClipboard::Selection);
        QVERIFY(ZolSession::click(ZolSession::centreOf(session.commandField()), 2));
    } else {
        QGuiApplication::clipboard()->setText(pasted);
        QVERIFY(session.keys(session.panelWindow(), {"ctrl+v"}));
    }
    // The paste goes in as one edit: the first text the field shows is all it will show.
    QString field;
    QTRY_VERIFY_WITH_TIMEOUT(!(field = session.commandField().value("text").toString()).isEmpty(),
                             10000);
    QCOMPARE(field, QStringLiteral("AT+ZV Version"));
    QVERIFY(pressButton(session, "Send this line"));

    QCOMPARE(session.readDevice("\r"), QByteArray("AT+ZV Version\r"));
    // The reply is logged after the whole send sequence: by then the log would show a second
    // line of the same send, and the device any more bytes.
    QVERIFY(session.writeDevice("AT-ZV Version 1.0\r\n"));
    const QString expected = "TX: AT+ZV Version\nAT-ZV Version 1.0\n";
    QCOMPARE(session.waitForLogText("1.0"), expected);
    QCOMPARE(session.readDevice("\r", 300), QByteArray());
}

void tst_E2EPanel::editSurvivesClicksThatChangeNoSelection_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("clickedRow");

    QTest::newRow("left click on the selected row") << 1 << 1;
    QTest::newRow("right click on another row") << 3 << 3;
    QTest::newRow("right click on the selected row") << 3 << 1;
}

void tst_E2EPanel::editSurvivesClicksThatChangeNoSelection()
{
    QFETCH(int, button);
    QFETCH(int, clickedRow);

    ZolSession session;
    QVERIFY(launch(session));
    const QList<QJsonObject> rows = listRows(session.accessibleTree());
    QCOMPARE(rows.size(), 6);
    QVERIFY(ZolSession::click(ZolSession::centreOf(rows.at(1))));
    QTRY_COMPARE_WITH_TIMEOUT(session.commandField().value("text").toString(),
                              QStringLiteral("AT+ZV EnableBond BTaddr 7590"), 5000);
    // The user types the address and PIN over the template...
    const QString edited = "AT+ZV EnableBond 0A1B2C3D4E01 1234";
    QVERIFY(clearField(session));
    QVERIFY(session.type(session.panelWindow(), edited));
    QTRY_COMPARE_WITH_TIMEOUT(session.commandField().value("text").toString(), edited, 5000);

    // ...then clicks the list again. X delivers the clicks in order, so the send below sees
    // whatever the click did to the field.
    QVERIFY(ZolSession::click(ZolSession::centreOf(rows.at(clickedRow)), button));
    QVERIFY(pressButton(session, "Send this line"));
    QCOMPARE(session.readDevice("\r"), edited.toLatin1() + '\r');
    QCOMPARE(session.commandField().value("text").toString(), edited);
    QList<bool> selected;
    for (const QJsonObject& row : listRows(session.accessibleTree()))
        selected << row.value("selected").toBool();
    QCOMPARE(selected, (QList<bool>{false, true, false, false, false, false}));
}

void tst_E2EPanel::frameOffersOnlyMoving()
{
    ZolSession session;
    QVERIFY(launch(session));
    const qulonglong panel = session.panelWindow();

    // What the window manager (openbox here) lets the user do with the panel.
    QString allowed;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(allowed = ZolSession::windowProperty(panel, "_NET_WM_ALLOWED_ACTIONS")).isEmpty(), 5000);
    QVERIFY2(allowed.contains("_NET_WM_ACTION_MOVE"), qPrintable(allowed));
    for (const char* action :
         {"MINIMIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE", "FULLSCREEN"}) {
        QVERIFY2(!allowed.contains(QStringLiteral("_NET_WM_ACTION_%1").arg(action)),
                 qPrintable(allowed));
    }

    // What zol asks of any window manager that reads Motif hints: functions and decorations
    // both given; moving only; a border and a title, no menu, minimise or maximise box.
    const QList<qulonglong> motif = propertyNumbers(panel, "_MOTIF_WM_HINTS");
    QCOMPARE(motif.size(), 5);
    QCOMPARE(motif.at(0) & 0x3, 0x3ULL);
    QCOMPARE(motif.at(1), 0x4ULL);
    QCOMPARE(motif.at(2), 0x2ULL | 0x8ULL);

    // The title bar stays: the frame is taller above the panel than below it.
    const QList<qulonglong> extents = propertyNumbers(panel, "_NET_FRAME_EXTENTS");
    QCOMPARE(extents.size(), 4);
    QVERIFY2(extents.at(2) > extents.at(3),
             qPrintable(ZolSession::windowProperty(panel, "_NET_FRAME_EXTENTS")));

    // Openbox keeps a close box on every titled window; closing through it, or its Alt+F4,
    // leaves the panel working. Activating the panel again goes through openbox after the
    // close, so zol has the close request before the click on Send.
    QVERIFY(session.keys(panel, {"alt+F4"}));
    QVERIFY(ZolSession::xdotool({"windowactivate", "--sync", QString::number(panel)}));
    QVERIFY(pressButton(session, "Send this line"));
    QCOMPARE(session.readDevice("\r"), QByteArray("AT+ZV Discovery All\r"));
    QVERIFY(session.hasWindow(ZolSession::patternFor("AT-Commands")));
}

void tst_E2EPanel::mainWindowKeysDoNothingInThePanel()
{
    ZolSession session;
    QVERIFY(launch(session));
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

void tst_E2EPanel::upAndDownRecallTheLinesSent()
{
    ZolSession session;
    QVERIFY(launch(session));
    const QStringList sent{"AT+ZV Version", "AT+ZV Bond 0A1B2C3D4E01 1234"};
    for (const QString& line : sent) {
        QVERIFY(clearField(session));
        QVERIFY(session.type(session.panelWindow(), line));
        QTRY_COMPARE_WITH_TIMEOUT(session.commandField().value("text").toString(), line, 5000);
        QVERIFY(session.keys(session.panelWindow(), {"Return"}));
        QCOMPARE(session.readDevice(line.toLatin1() + '\r'), line.toLatin1() + '\r');
    }
    const auto fieldShows = [&](const QString& text) {
        return QTest::qWaitFor(
            [&] { return session.commandField().value("text").toString() == text; }, 5000);
    };
    QVERIFY(clearField(session));
    QVERIFY(session.type(session.panelWindow(), "AT+ZV SPP"));
    QVERIFY(fieldShows("AT+ZV SPP"));

    // Newest first, and back down to what was typed.
    QVERIFY(session.keys(session.panelWindow(), {"Up"}));
    QVERIFY(fieldShows(sent.at(1)));
    QVERIFY(session.keys(session.panelWindow(), {"Up"}));
    QVERIFY(fieldShows(sent.at(0)));
    QVERIFY(session.keys(session.panelWindow(), {"Down", "Down"}));
    QVERIFY(fieldShows("AT+ZV SPP"));
    QVERIFY(session.keys(session.panelWindow(), {"Up", "Up"}));
    QVERIFY(fieldShows(sent.at(0)));

    // Enter sends the line recalled.
    QVERIFY(session.keys(session.panelWindow(), {"Return"}));
    QCOMPARE(session.readDevice(sent.at(0).toLatin1() + '\r'), sent.at(0).toLatin1() + '\r');

    // A row click still copies its command.
    const QList<QJsonObject> rows = listRows(session.accessibleTree());
    QCOMPARE(rows.size(), 6);
    QVERIFY(ZolSession::click(ZolSession::centreOf(rows.at(3))));
    QVERIFY(fieldShows("AT+ZV SPPConnect BTaddr"));

    // The next run starts with no lines to recall.
    session.stop();
    QVERIFY(launch(session));
    QVERIFY(ZolSession::click(ZolSession::centreOf(session.commandField())));
    QVERIFY(session.keys(session.panelWindow(), {"Up"}));
    ZolSession::pause(300);
    QCOMPARE(session.commandField().value("text").toString(),
             QStringLiteral("AT+ZV Discovery All"));
}

QTEST_MAIN(tst_E2EPanel)
#include "tst_x11_e2e_panel.moc"
