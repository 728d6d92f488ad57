// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ZolSession.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QStyleHints>
#include <QTest>

#include <algorithm>

namespace {
// What the accessibility bus shows of the toolbar wherever it is.
struct Bar
{
    bool floating = false;
    QRect area;           // the docked bar, or the floating window
    QList<QRect> buttons; // the seven buttons, in the bar's order
    bool isShown() const { return buttons.size() == 7; }
    int rowCount() const
    {
        QList<int> tops;
        for (const QRect& button : buttons) {
            if (!tops.contains(button.top()))
                tops << button.top();
        }
        return int(tops.size());
    }
};

enum class Edge
{
    Top,
    Bottom,
    Left,
    Right
};
} // namespace
Q_DECLARE_METATYPE(Edge)

// The toolbar of the real program under a window manager, driven with real X input: docking at
// each edge, floating and docking again by double-clicks and drags, a floating bar reshaped into
// rows by its window's edge, hidden and shown where it was, and its buttons at work everywhere.
class tst_E2EToolBar : public QObject
{
    Q_OBJECT

private slots:
    void startsDockedAtTheTop();
    void doubleClickFloatsAndDocksAgain();
    void firstFloatCoversTheBarsPlace_data();
    void firstFloatCoversTheBarsPlace();
    void dragDocksAtEachEdge_data();
    void dragDocksAtEachEdge();
    void floatingBarReshapesIntoRows_data();
    void floatingBarReshapesIntoRows();
    void hideAndShowKeepThePlace_data();
    void hideAndShowKeepThePlace();
    void floatingWindowBelongsToTheMainWindow();
    void floatingButtonsWorkAsDockedOnes();
    void floatingBarStaysAboveThePanel();

private:
    static Bar barIn(const QList<QJsonObject>& tree);
    static Bar waitForBar(const ZolSession& session, const std::function<bool(const Bar&)>& done,
                          int timeoutMs = 5000);
    static Bar waitForShownBar(const ZolSession& session);
    static QRect logRect(const ZolSession& session);
    static QRect menuBarRect(const ZolSession& session);
    static bool isDockedAt(const Bar& bar, Edge edge, const QRect& log);
    static bool drag(const QPoint& from, const QPoint& to);
    static bool doubleClick(const QPoint& at);
    // A point of the bar that is no button: beyond its last button, or the floating caption.
    static QPoint emptyPart(const Bar& bar);
    static QPoint edgePoint(Edge edge, const QRect& log);
    static Bar floatByDoubleClick(const ZolSession& session);
    static bool toolbarChecked(const ZolSession& session, bool checked);
    static qulonglong floatingWindowId(const ZolSession& session);
    static bool inRowOrder(const Bar& bar);
    // The window manager's stacking order of the windows, bottom first.
    static QList<qulonglong> stacking();
    // Whether the window manager stacks window above each of others.
    static bool stacksAbove(qulonglong window, const QList<qulonglong>& others);
};

Bar tst_E2EToolBar::barIn(const QList<QJsonObject>& tree)
{
    Bar bar;
    const auto isButton = [](const QJsonObject& node) {
        return node.value("role").toString() == "push button" && node.value("showing").toBool() &&
               ZolSession::rectOf(node).size() == QSize(60, 22);
    };
    const auto first = std::find_if(tree.cbegin(), tree.cend(), [&](const QJsonObject& node) {
        return isButton(node) && node.value("name").toString() == "New";
    });
    if (first == tree.cend())
        return bar;
    QJsonArray containerPath = first->value("path").toArray();
    containerPath.removeLast();
    for (const QJsonObject& node : tree) {
        const QJsonArray path = node.value("path").toArray();
        if (path == containerPath) {
            bar.area = ZolSession::rectOf(node);
            bar.floating = node.value("role").toString() != "tool bar";
        } else if (isButton(node) && path.size() == containerPath.size() + 1 &&
                   ZolSession::isInside(node, QJsonObject{{"path", containerPath}})) {
            bar.buttons << ZolSession::rectOf(node);
        }
    }
    return bar;
}

Bar tst_E2EToolBar::waitForBar(const ZolSession& session,
                               const std::function<bool(const Bar&)>& done, int timeoutMs)
{
    Bar bar;
    // The caller checks the bar that was last read, so the wait's own answer is not needed.
    (void)QTest::qWaitFor(
        [&] {
            bar = barIn(session.accessibleTree());
            return done(bar);
        },
        timeoutMs);
    return bar;
}

Bar tst_E2EToolBar::waitForShownBar(const ZolSession& session)
{
    return waitForBar(session, [](const Bar& bar) { return bar.isShown(); });
}

QRect tst_E2EToolBar::logRect(const ZolSession& session)
{
    return ZolSession::rectOf(ZolSession::logNodeIn(session.accessibleTree()));
}

QRect tst_E2EToolBar::menuBarRect(const ZolSession& session)
{
    for (const QJsonObject& node : session.accessibleTree()) {
        if (node.value("role").toString() == "menu bar")
            return ZolSession::rectOf(node);
    }
    return QRect();
}

bool tst_E2EToolBar::isDockedAt(const Bar& bar, Edge edge, const QRect& log)
{
    if (!bar.isShown() || bar.floating)
        return false;
    const bool vertical = edge == Edge::Left || edge == Edge::Right;
    // One column at the left and right edges, one row at the top and bottom.
    const QPoint first = bar.buttons.first().topLeft();
    for (const QRect& button : bar.buttons) {
        if (vertical ? button.x() != first.x() : button.y() != first.y())
            return false;
    }
    switch (edge) {
    case Edge::Top:
        return bar.area.bottom() < log.top();
    case Edge::Bottom:
        return bar.area.top() > log.bottom();
    case Edge::Left:
        return bar.area.right() < log.left();
    case Edge::Right:
        return bar.area.left() > log.right();
    }
    return false;
}

bool tst_E2EToolBar::drag(const QPoint& from, const QPoint& to)
{
    const auto at = [](const QPoint& point) {
        return QStringList{"mousemove", QString::number(point.x()), QString::number(point.y()),
                           "sleep", "0.05"};
    };
    QStringList script = at(from) << "mousedown"
                                  << "1"
                                  << "sleep"
                                  << "0.1";
    for (int step = 1; step <= 10; ++step)
        script << at(from + (to - from) * step / 10);
    script << "sleep"
           << "0.2"
           << "mouseup"
           << "1";
    const bool done = ZolSession::xdotool(script);
    // The next press must not make a double-click of this one.
    ZolSession::pause(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    return done;
}

bool tst_E2EToolBar::doubleClick(const QPoint& at)
{
    const bool done =
        ZolSession::xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                             "--repeat", "2", "--delay", "80", "1"});
    ZolSession::pause(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    return done;
}

QPoint tst_E2EToolBar::emptyPart(const Bar& bar)
{
    if (bar.floating)
        return QPoint(bar.area.left() + 20, bar.area.top() + 6); // the caption
    const QRect last = bar.buttons.last();
    const bool vertical = bar.buttons.first().x() == last.x();
    // The far end of the bar: the panel may stand over the part next to the buttons.
    return vertical ? QPoint(last.center().x(), bar.area.bottom() - 10)
                    : QPoint(bar.area.right() - 10, last.center().y());
}

QPoint tst_E2EToolBar::edgePoint(Edge edge, const QRect& log)
{
    switch (edge) {
    case Edge::Top:
        return QPoint(log.center().x(), log.top() + 3);
    case Edge::Bottom:
        return QPoint(log.center().x(), log.bottom() - 3);
    case Edge::Left:
        return QPoint(log.left() + 3, log.center().y());
    case Edge::Right:
        return QPoint(log.right() - 3, log.center().y());
    }
    return {};
}

Bar tst_E2EToolBar::floatByDoubleClick(const ZolSession& session)
{
    const Bar docked = waitForShownBar(session);
    if (!docked.isShown() || !doubleClick(emptyPart(docked)))
        return {};
    return waitForBar(session, [](const Bar& bar) { return bar.isShown() && bar.floating; });
}

bool tst_E2EToolBar::toolbarChecked(const ZolSession& session, bool checked)
{
    return !session
                .waitForNode([&](const QJsonObject& node) {
                    return node.value("name").toString() == "Toolbar" &&
                           node.value("role").toString().contains("menu item") &&
                           node.value("checked").toBool() == checked;
                })
                .isEmpty();
}

qulonglong tst_E2EToolBar::floatingWindowId(const ZolSession& session)
{
    QByteArray output;
    ZolSession::xdotool({"search", "--onlyvisible", "--pid", QString::number(session.pid())},
                        &output);
    for (const QByteArray& line : output.split('\n')) {
        const qulonglong id = line.trimmed().toULongLong();
        if (id && ZolSession::windowProperty(id, "_NET_WM_WINDOW_TYPE").contains("UTILITY") &&
            ZolSession::windowProperty(id, "WM_STATE").contains("Normal")) {
            return id;
        }
    }
    return 0;
}

bool tst_E2EToolBar::inRowOrder(const Bar& bar)
{
    // Left to right along each row, each row below the one before and starting at the left.
    const int left = bar.buttons.first().left();
    for (qsizetype i = 1; i < bar.buttons.size(); ++i) {
        const QRect before = bar.buttons.at(i - 1);
        const QRect button = bar.buttons.at(i);
        const bool sameRow = button.top() == before.top() && button.left() > before.right();
        const bool nextRow = button.top() == before.bottom() + 1 && button.left() == left;
        if (!sameRow && !nextRow)
            return false;
    }
    return true;
}

void tst_E2EToolBar::startsDockedAtTheTop()
{
    ZolSession session;
    QVERIFY(session.launch());
    const Bar bar = waitForShownBar(session);
    QVERIFY(isDockedAt(bar, Edge::Top, logRect(session)));
    QVERIFY(toolbarChecked(session, true));
}

void tst_E2EToolBar::doubleClickFloatsAndDocksAgain()
{
    ZolSession session;
    QVERIFY(session.launch());
    const Bar docked = waitForShownBar(session);
    const QRect dockedLog = logRect(session);
    QVERIFY(isDockedAt(docked, Edge::Top, dockedLog));

    // Docked, it floats in one row, the buttons as they stood side by side.
    const Bar floating = floatByDoubleClick(session);
    QVERIFY2(floating.floating, "a double-click beside the buttons did not float the bar");
    QCOMPARE(floating.buttons.size(), docked.buttons.size());
    const QPoint shift = floating.buttons.first().topLeft() - docked.buttons.first().topLeft();
    for (qsizetype i = 0; i < docked.buttons.size(); ++i)
        QCOMPARE(floating.buttons.at(i), docked.buttons.at(i).translated(shift));
    // The view takes the room the bar leaves; the status bar stays at the bottom.
    QTRY_VERIFY(logRect(session).top() < dockedLog.top());
    QCOMPARE(logRect(session).bottom(), dockedLog.bottom());
    QVERIFY(toolbarChecked(session, true));

    // Floating, a double-click on its caption docks it where it was docked.
    QVERIFY(doubleClick(emptyPart(floating)));
    const Bar back = waitForBar(session, [](const Bar& bar) { return !bar.floating; });
    QVERIFY(isDockedAt(back, Edge::Top, dockedLog));
    QCOMPARE(back.buttons, docked.buttons);
    QTRY_COMPARE(logRect(session), dockedLog);

    // A double-click on a button is the button's, not the bar's: New is disabled and does
    // nothing, and the bar stays docked.
    QVERIFY(doubleClick(docked.buttons.first().center()));
    ZolSession::pause(300);
    QVERIFY(!barIn(session.accessibleTree()).floating);
}

void tst_E2EToolBar::firstFloatCoversTheBarsPlace_data()
{
    QTest::addColumn<bool>("fromLeft");
    QTest::newRow("docked at the top, under the menu") << false;
    QTest::newRow("docked at the left edge") << true;
}

void tst_E2EToolBar::firstFloatCoversTheBarsPlace()
{
    QFETCH(bool, fromLeft);
    ZolSession session;
    QVERIFY(session.launch());
    Bar docked = waitForShownBar(session);
    if (fromLeft) {
        QVERIFY(drag(emptyPart(docked), edgePoint(Edge::Left, logRect(session))));
        docked = waitForBar(
            session, [&](const Bar& bar) { return isDockedAt(bar, Edge::Left, logRect(session)); });
        QVERIFY(isDockedAt(docked, Edge::Left, logRect(session)));
    }
    const QRect menu = menuBarRect(session);
    QVERIFY(!menu.isEmpty());

    // Its window's corner where the bar's was: the caption lies on the bar's old place.
    const Bar floating = floatByDoubleClick(session);
    QVERIFY(floating.floating);
    QCOMPARE(floating.area.topLeft(), docked.area.topLeft());
    QVERIFY2(!floating.area.intersects(menu), "the floating bar covers the menu bar");

    // The menu can be reached: a click on View opens it.
    const QPoint view = ZolSession::centreOf(session.waitForAccessible("menu item", "View"));
    QVERIFY(menu.contains(view));
    QVERIFY(ZolSession::click(view));
    QVERIFY(!session
                 .waitForNode([](const QJsonObject& node) {
                     return node.value("name").toString() == "Toolbar" &&
                            node.value("showing").toBool();
                 })
                 .isEmpty());
    QVERIFY(session.keys(session.mainWindow(), {"Escape"}));

    // Moved, docked and floated again, it floats where it last floated.
    const QPoint moveBy(120, 200);
    QVERIFY(drag(emptyPart(floating), emptyPart(floating) + moveBy));
    const Bar moved = waitForBar(session, [&](const Bar& bar) {
        return bar.floating && bar.area.topLeft() == floating.area.topLeft() + moveBy;
    });
    QCOMPARE(moved.area.topLeft(), floating.area.topLeft() + moveBy);
    QVERIFY(doubleClick(emptyPart(moved)));
    const Bar back = waitForBar(session, [](const Bar& bar) { return !bar.floating; });
    QVERIFY(back.isShown() && !back.floating);
    const Bar again = floatByDoubleClick(session);
    QVERIFY(again.floating);
    QCOMPARE(again.area, moved.area);
}

void tst_E2EToolBar::dragDocksAtEachEdge_data()
{
    QTest::addColumn<QList<Edge>>("edges");
    QTest::newRow("left") << QList<Edge>{Edge::Left};
    QTest::newRow("right") << QList<Edge>{Edge::Right};
    QTest::newRow("bottom") << QList<Edge>{Edge::Bottom};
    QTest::newRow("left, then back to the top") << QList<Edge>{Edge::Left, Edge::Top};
}

void tst_E2EToolBar::dragDocksAtEachEdge()
{
    QFETCH(QList<Edge>, edges);
    ZolSession session;
    QVERIFY(session.launch());
    const QRect startLog = logRect(session);
    for (const Edge edge : edges) {
        const Bar before = waitForShownBar(session);
        const QRect log = logRect(session);
        QVERIFY(drag(emptyPart(before), edgePoint(edge, log)));
        const Bar after = waitForBar(
            session, [&](const Bar& bar) { return isDockedAt(bar, edge, logRect(session)); });
        QVERIFY2(isDockedAt(after, edge, logRect(session)),
                 qPrintable(QStringLiteral("not docked at edge %1").arg(int(edge))));
    }
    // Wherever it docks, the view fills the rest and the status bar stays at the bottom.
    const QRect log = logRect(session);
    QCOMPARE(log.bottom() == startLog.bottom(), edges.last() != Edge::Bottom);
    QVERIFY(log.height() * log.width() >= startLog.height() * startLog.width() * 9 / 10);

    // Floating, dragged by its caption to the same edge, it docks there again.
    Bar floating = floatByDoubleClick(session);
    QVERIFY(floating.floating);
    const Edge last = edges.last();
    QVERIFY(drag(emptyPart(floating), edgePoint(last, logRect(session))));
    const Bar redocked = waitForBar(
        session, [&](const Bar& bar) { return isDockedAt(bar, last, logRect(session)); });
    QVERIFY(isDockedAt(redocked, last, logRect(session)));

    // Floated by a double-click, a double-click on its caption docks it at that edge again.
    floating = floatByDoubleClick(session);
    QVERIFY(floating.floating);
    QVERIFY(doubleClick(emptyPart(floating)));
    const Bar back = waitForBar(session, [](const Bar& bar) { return !bar.floating; });
    QVERIFY(isDockedAt(back, last, logRect(session)));
    QCOMPARE(back.buttons, redocked.buttons);
}

void tst_E2EToolBar::floatingBarReshapesIntoRows_data()
{
    QTest::addColumn<int>("width"); // where the right edge is let go, from the window's left
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("across"); // buttons on the first row
    QTest::newRow("two rows") << 300 << 2 << 4;
    QTest::newRow("three rows") << 210 << 3 << 3;
}

void tst_E2EToolBar::floatingBarReshapesIntoRows()
{
    QFETCH(int, width);
    QFETCH(int, rows);
    QFETCH(int, across);
    ZolSession session;
    QVERIFY(session.launch());
    const Bar floating = floatByDoubleClick(session);
    QVERIFY(floating.floating);
    QCOMPARE(floating.rowCount(), 1);

    const QPoint rightEdge(floating.area.right() - 1, floating.area.center().y());
    QVERIFY(drag(rightEdge, QPoint(floating.area.left() + width, rightEdge.y())));
    const Bar reshaped =
        waitForBar(session, [&](const Bar& bar) { return bar.rowCount() == rows; });
    QCOMPARE(reshaped.rowCount(), rows);
    QVERIFY(inRowOrder(reshaped));
    QCOMPARE(
        std::count_if(reshaped.buttons.cbegin(), reshaped.buttons.cend(),
                      [&](const QRect& b) { return b.top() == reshaped.buttons.first().top(); }),
        across);
    // The window fits its buttons: its left edge stays, its width shrinks to the widest row.
    QCOMPARE(reshaped.area.left(), floating.area.left());
    int right = 0;
    for (const QRect& button : reshaped.buttons)
        right = std::max(right, button.right());
    QVERIFY(reshaped.area.right() - right <= 4);
    QVERIFY(reshaped.area.bottom() - reshaped.buttons.last().bottom() <= 4);

    // Dragging the bottom edge down gives it fewer rows: one more row's height, one row less.
    const QPoint bottomEdge(reshaped.area.center().x(), reshaped.area.bottom() - 1);
    QVERIFY(drag(bottomEdge, bottomEdge - QPoint(0, 22)));
    const Bar shorter =
        waitForBar(session, [&](const Bar& bar) { return bar.rowCount() == rows - 1; });
    QCOMPARE(shorter.rowCount(), rows - 1);
    QVERIFY(inRowOrder(shorter));
}

void tst_E2EToolBar::hideAndShowKeepThePlace_data()
{
    QTest::addColumn<bool>("floating");
    QTest::newRow("docked at the left") << false;
    QTest::newRow("floating in two rows") << true;
}

void tst_E2EToolBar::hideAndShowKeepThePlace()
{
    QFETCH(bool, floating);
    ZolSession session;
    QVERIFY(session.launch());
    Bar bar = waitForShownBar(session);
    if (floating) {
        bar = floatByDoubleClick(session);
        QVERIFY(bar.floating);
        const QPoint rightEdge(bar.area.right() - 1, bar.area.center().y());
        QVERIFY(drag(rightEdge, QPoint(bar.area.left() + 300, rightEdge.y())));
        bar = waitForBar(session, [](const Bar& bar) { return bar.rowCount() == 2; });
        QCOMPARE(bar.rowCount(), 2);
    } else {
        QVERIFY(drag(emptyPart(bar), edgePoint(Edge::Left, logRect(session))));
        bar = waitForBar(
            session, [&](const Bar& bar) { return isDockedAt(bar, Edge::Left, logRect(session)); });
        QVERIFY(isDockedAt(bar, Edge::Left, logRect(session)));
    }
    const QRect shownLog = logRect(session);

    QVERIFY(session.keys(session.mainWindow(), {"alt+v", "t"}));
    QVERIFY(waitForBar(session, [](const Bar& bar) { return !bar.isShown(); }).buttons.isEmpty());
    QVERIFY(toolbarChecked(session, false));
    if (!floating)
        QTRY_VERIFY(logRect(session).left() < shownLog.left());

    QVERIFY(session.keys(session.mainWindow(), {"alt+v", "t"}));
    const Bar again = waitForShownBar(session);
    QCOMPARE(again.floating, floating);
    QCOMPARE(again.area, bar.area);
    QCOMPARE(again.buttons, bar.buttons);
    QVERIFY(toolbarChecked(session, true));
    QTRY_COMPARE(logRect(session), shownLog);
}

void tst_E2EToolBar::floatingWindowBelongsToTheMainWindow()
{
    ZolSession session;
    QVERIFY(session.launch());
    const Bar floating = floatByDoubleClick(session);
    QVERIFY(floating.floating);
    qulonglong window = 0;
    QVERIFY(QTest::qWaitFor([&] { return (window = floatingWindowId(session)) != 0; }, 5000));
    // A tool window of the main window: it stays above it; no buttons of the window manager's.
    QCOMPARE(ZolSession::transientFor(window), session.mainWindow());
    // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x1, 0x0, 0x0, 0x0": decorations given, none.
    const QString motif = ZolSession::windowProperty(window, "_MOTIF_WM_HINTS");
    const QStringList fields = motif.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    QVERIFY2(fields.size() == 5 && (fields.at(0).trimmed().toUInt(nullptr, 16) & 0x2) &&
                 fields.at(2).trimmed() == "0x0",
             qPrintable(motif));

    // Its close box hides the toolbar; View > Toolbar brings it back where it was.
    const QPoint closeBox(floating.area.right() - 8, floating.area.top() + 10);
    QVERIFY(ZolSession::click(closeBox));
    QVERIFY(waitForBar(session, [](const Bar& bar) { return !bar.isShown(); }).buttons.isEmpty());
    QVERIFY(toolbarChecked(session, false));
    QVERIFY(session.keys(session.mainWindow(), {"alt+v", "t"}));
    const Bar again = waitForShownBar(session);
    QVERIFY(again.floating);
    QCOMPARE(again.buttons, floating.buttons);
}

void tst_E2EToolBar::floatingButtonsWorkAsDockedOnes()
{
    ZolSession session;
    QVERIFY(session.launch());
    QVERIFY(session.writeDevice("AT-ZV Version 1.2\r\n"));
    QVERIFY(session.waitForLogText("1.2").contains("1.2"));
    const Bar floating = floatByDoubleClick(session);
    QVERIFY(floating.floating);
    const QRect cut = floating.buttons.at(3);
    const QRect copy = floating.buttons.at(4);
    const auto enabledAt = [&](const QRect& rect, bool enabled) {
        return !session
                    .waitForNode([&](const QJsonObject& node) {
                        return node.value("role").toString() == "push button" &&
                               ZolSession::rectOf(node) == rect &&
                               node.value("enabled").toBool() == enabled;
                    })
                    .isEmpty();
    };
    // Nothing selected: Cut and Copy are disabled here as they are docked.
    QVERIFY(enabledAt(copy, false));
    QVERIFY(enabledAt(cut, false));
    QVERIFY(session.keys(session.mainWindow(), {"ctrl+Home", "ctrl+shift+End"}));
    QVERIFY(enabledAt(copy, true));

    // The pointer on a button shows its prompt in the message pane.
    QVERIFY(ZolSession::xdotool(
        {"mousemove", QString::number(copy.center().x()), QString::number(copy.center().y())}));
    QVERIFY(!session.waitForAccessible("label", "Copy the selection and put it on the Clipboard")
                 .isEmpty());

    QVERIFY(ZolSession::click(copy.center()));
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(),
                              QStringLiteral("AT-ZV Version 1.2\r\n"), 5000);
}

QList<qulonglong> tst_E2EToolBar::stacking()
{
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400006, 0x400018, 0x400033"
    QByteArray output;
    QList<qulonglong> ids;
    if (!ZolSession::run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}, &output))
        return ids;
    for (const QByteArray& field : output.mid(output.indexOf('#') + 1).split(','))
        ids << field.trimmed().toULongLong(nullptr, 16);
    return ids;
}

bool tst_E2EToolBar::stacksAbove(qulonglong window, const QList<qulonglong>& others)
{
    const QList<qulonglong> order = stacking();
    const qsizetype at = order.indexOf(window);
    return at >= 0 && std::all_of(others.cbegin(), others.cend(), [&](qulonglong other) {
               const qsizetype below = order.indexOf(other);
               return below >= 0 && below < at;
           });
}

void tst_E2EToolBar::floatingBarStaysAboveThePanel()
{
    ZolSession session;
    QVERIFY(session.launch());
    const Bar floating = floatByDoubleClick(session);
    QVERIFY(floating.floating);
    qulonglong window = 0;
    QVERIFY(QTest::qWaitFor([&] { return (window = floatingWindowId(session)) != 0; }, 5000));

    // Over the panel's list, with its Save button on the list's middle.
    const QJsonObject list = session.waitForAccessible("list", "Command templates");
    const QPoint moveBy = ZolSession::centreOf(list) - floating.buttons.at(2).center();
    QVERIFY(drag(emptyPart(floating), emptyPart(floating) + moveBy));
    const Bar over = waitForBar(session, [&](const Bar& bar) {
        return bar.floating && bar.area.topLeft() == floating.area.topLeft() + moveBy;
    });
    QCOMPARE(over.area.topLeft(), floating.area.topLeft() + moveBy);
    const QList<qulonglong> others{session.mainWindow(), session.panelWindow()};
    QVERIFY(QTest::qWaitFor([&] { return stacksAbove(window, others); }, 5000));

    // A click on the panel activates it; the window manager raises it, and the bar goes above.
    const QJsonObject hint = session.waitForAccessible("label", "click on a line");
    QVERIFY(ZolSession::click(ZolSession::centreOf(hint)));
    QVERIFY2(QTest::qWaitFor([&] { return stacksAbove(window, others); }, 5000),
             "the panel stays above the floating bar once clicked");

    // Minimised and restored, the main window comes back with the bar on top.
    QVERIFY(ZolSession::xdotool({"windowminimize", QString::number(session.mainWindow())}));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return ZolSession::windowProperty(session.mainWindow(), "WM_STATE").contains("Iconic");
        },
        5000));
    QVERIFY(ZolSession::xdotool({"windowactivate", QString::number(session.mainWindow())}));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return ZolSession::windowProperty(session.mainWindow(), "WM_STATE").contains("Normal");
        },
        5000));
    QVERIFY2(QTest::qWaitFor([&] { return stacksAbove(window, others); }, 5000),
             "the floating bar came back below the panel or the main window");
    // Still a tool window of the main window, not one that stays above every program.
    QCOMPARE(ZolSession::transientFor(window), session.mainWindow());
    QVERIFY(!ZolSession::windowProperty(window, "_NET_WM_STATE").contains("ABOVE"));

    // Its Save button takes the click, not the list beneath it.
    const Bar restored = waitForBar(session, [](const Bar& bar) { return bar.floating; });
    QVERIFY(ZolSession::click(restored.buttons.at(2).center()));
    const qulonglong saveAs = session.waitForWindow(ZolSession::patternFor("Save As"));
    QVERIFY2(saveAs != 0, "no Save As dialog");
    for (const QJsonObject& node : session.accessibleTree()) {
        if (node.value("role").toString() == "list item")
            QVERIFY2(!node.value("selected").toBool(), "the click went to the list");
    }
    // A dialog that waits for an answer stays above the bar.
    QVERIFY(QTest::qWaitFor([&] { return stacksAbove(saveAs, {window}); }, 5000));
    ZolSession::pause(300);
    QVERIFY2(stacksAbove(saveAs, {window}), "the floating bar covers the Save As dialog");
}

QTEST_MAIN(tst_E2EToolBar)
#include "tst_x11_e2e_toolbar.moc"
