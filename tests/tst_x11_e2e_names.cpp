// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ZolSession.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QStyleHints>
#include <QTest>

// What a screen reader finds of the real program on the accessibility bus: a name for every
// control it can reach, and names that say what each control is, on the control that is it.
class tst_E2ENames : public QObject
{
    Q_OBJECT

private slots:
    void everyControlHasAName_data();
    void everyControlHasAName();
    void logAndFieldAreNamedForWhatTheyHold();
    void templateRowsAreReadAsTheyWork();
    void printButtonIsNamed();
    void keyPanesAreNamedByTheirKeys();

private:
    // The nodes of a tree with a role, in tree order.
    static QList<QJsonObject> nodesOf(const QList<QJsonObject>& tree, const QString& role);
    // The direct children of parent in a tree, in order.
    static QList<QJsonObject> childrenOf(const QList<QJsonObject>& tree, const QJsonObject& parent);
    static bool doubleClick(const QPoint& at);
};

QList<QJsonObject> tst_E2ENames::nodesOf(const QList<QJsonObject>& tree, const QString& role)
{
    QList<QJsonObject> nodes;
    for (const QJsonObject& node : tree) {
        if (node.value("role").toString() == role)
            nodes << node;
    }
    return nodes;
}

QList<QJsonObject> tst_E2ENames::childrenOf(const QList<QJsonObject>& tree,
                                            const QJsonObject& parent)
{
    const qsizetype depth = parent.value("path").toArray().size() + 1;
    QList<QJsonObject> children;
    for (const QJsonObject& node : tree) {
        if (ZolSession::isInside(node, parent) && node.value("path").toArray().size() == depth)
            children << node;
    }
    return children;
}

bool tst_E2ENames::doubleClick(const QPoint& at)
{
    const bool done =
        ZolSession::xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                             "--repeat", "2", "--delay", "80", "1"});
    ZolSession::pause(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    return done;
}

void tst_E2ENames::everyControlHasAName_data()
{
    QTest::addColumn<bool>("floating");
    QTest::newRow("toolbar docked") << false;
    QTest::newRow("toolbar floating") << true;
}

void tst_E2ENames::everyControlHasAName()
{
    QFETCH(bool, floating);
    ZolSession session;
    QVERIFY(session.launch());
    QVERIFY(!session.commandField().isEmpty());
    if (floating) {
        // A double-click on the bar's far end, beyond its buttons, floats it.
        const QJsonObject bar = session.waitForAccessible("tool bar", "");
        const QRect area = ZolSession::rectOf(bar);
        QVERIFY(doubleClick(QPoint(area.right() - 10, area.center().y())));
        // The floating window is a window of zol's of its own, beside the main window and panel.
        QVERIFY(!session
                     .waitForNode([](const QJsonObject& node) {
                         const QString role = node.value("role").toString();
                         return node.value("path").toArray().size() == 1 && role != "frame" &&
                                role != "dialog" && node.value("showing").toBool();
                     })
                     .isEmpty());
    }
    // What the user can press, type into, pick or read; a name of spaces alone says nothing.
    const QStringList controls{"push button", "text",      "list",     "list item",
                               "label",       "check box", "menu item"};
    const QList<QJsonObject> tree = session.accessibleTree();
    QStringList unnamed;
    int seen = 0;
    for (const QJsonObject& node : tree) {
        if (!node.value("showing").toBool() || !controls.contains(node.value("role").toString()))
            continue;
        ++seen;
        if (node.value("name").toString().trimmed().isEmpty()) {
            unnamed << node.value("role").toString() + QStringLiteral(" at ") +
                           QString::number(ZolSession::rectOf(node).x()) + QLatin1Char(',') +
                           QString::number(ZolSession::rectOf(node).y());
        }
    }
    QVERIFY(seen > 20);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
}

void tst_E2ENames::logAndFieldAreNamedForWhatTheyHold()
{
    ZolSession session;
    QVERIFY(session.launch());
    QVERIFY(session.writeDevice("AT-ZV Version 1.2\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(ZolSession::nodeNamed(session.accessibleTree(), "Traffic log")
                                 .value("text")
                                 .toString()
                                 .contains("AT-ZV Version 1.2"),
                             5000);
    const QJsonObject log = ZolSession::nodeNamed(session.accessibleTree(), "Traffic log");
    QCOMPARE(log.value("role").toString(), QStringLiteral("text"));

    // The field is the one that holds the command, and takes a picked row's.
    QJsonObject field = session.waitForAccessible("text", "Command to send");
    QCOMPARE(field.value("name").toString(), QStringLiteral("Command to send"));
    QCOMPARE(field.value("text").toString(), QStringLiteral("AT+ZV Discovery All"));
    const QJsonObject version = session.waitForAccessible("list item", "AT+ZV Version#");
    QVERIFY(ZolSession::click(ZolSession::centreOf(version)));
    QTRY_COMPARE_WITH_TIMEOUT(
        ZolSession::nodeNamed(session.accessibleTree(), "Command to send").value("text").toString(),
        QStringLiteral("AT+ZV Version"), 5000);
}

void tst_E2ENames::templateRowsAreReadAsTheyWork()
{
    ZolSession session;
    QVERIFY(session.launch());
    const QList<QJsonObject> tree = session.accessibleTree();
    const QJsonObject list = ZolSession::nodeIn(tree, "list", "Command templates");
    QVERIFY(!list.isEmpty());
    // The hint line above the list says how it works.
    QCOMPARE(list.value("description").toString(),
             QStringLiteral("click on a line to transfer the command in the upper field"));
    const QList<QJsonObject> rows = childrenOf(tree, list);
    QCOMPARE(rows.size(), 6);
    for (const QJsonObject& row : rows)
        QCOMPARE(row.value("role").toString(), QStringLiteral("list item"));

    // The fifth row is spaces alone on the screen; named, it still puts its spaces in the field.
    const QJsonObject spacer = rows.at(4);
    QCOMPARE(spacer.value("name").toString(), QStringLiteral("Blank row: eleven spaces"));
    QVERIFY(ZolSession::click(ZolSession::centreOf(spacer)));
    QTRY_COMPARE_WITH_TIMEOUT(session.commandField().value("text").toString(),
                              QString(11, QLatin1Char(' ')), 5000);
}

void tst_E2ENames::printButtonIsNamed()
{
    ZolSession session;
    // No print server: the dialog comes at once.
    session.setLauncher({"env", "CUPS_SERVER=" + session.filePath("no-cups")});
    QVERIFY(session.launch());
    const QList<QJsonObject> tree = session.accessibleTree();
    const QList<QJsonObject> bars = nodesOf(tree, "tool bar");
    QVERIFY(!bars.isEmpty());
    // The last of the bar's buttons, right of Paste, is Print: it opens the Print dialog.
    QList<QJsonObject> buttons;
    for (const QJsonObject& node : childrenOf(tree, bars.first())) {
        if (node.value("role").toString() == "push button")
            buttons << node;
    }
    QVERIFY(buttons.size() >= 2);
    QCOMPARE(buttons.at(buttons.size() - 2).value("name").toString(), QStringLiteral("Paste"));
    const QJsonObject print = buttons.last();
    QCOMPARE(print.value("name").toString(), QStringLiteral("Print"));
    QVERIFY(ZolSession::click(ZolSession::centreOf(print)));
    const qulonglong dialog = session.waitForWindow(ZolSession::patternFor("Print"));
    QVERIFY2(dialog != 0, "no Print dialog");
    QVERIFY(session.keys(dialog, {"Escape"}));
}

void tst_E2ENames::keyPanesAreNamedByTheirKeys()
{
    ZolSession session;
    QVERIFY(session.launch());
    const QList<QJsonObject> tree = session.accessibleTree();
    const QList<QJsonObject> bars = nodesOf(tree, "status bar");
    QVERIFY(!bars.isEmpty());
    QStringList panes;
    for (const QJsonObject& node : childrenOf(tree, bars.first())) {
        if (node.value("role").toString() == "label")
            panes << node.value("name").toString();
    }
    // Left to right: the message pane with its message, then the key-state panes.
    QCOMPARE(panes, (QStringList{"Ready", "Caps Lock", "Num Lock", "Scroll Lock"}));
}

QTEST_MAIN(tst_E2ENames)
#include "tst_x11_e2e_names.moc"
