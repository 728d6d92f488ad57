// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame/ToolBarFlow.h"

#include <QTest>

using ToolBarFlow::Item;

// How a floating toolbar's buttons flow into rows: the shape of toolbar 128 (three buttons, a
// separator, three buttons, a separator, one button; buttons 60 wide, separators 6).
class tst_ToolBarFlow : public QObject
{
    Q_OBJECT

private slots:
    void rowsFollowTheWidth_data();
    void rowsFollowTheWidth();
    void separatorAtARowsEndTakesNoRoom();
    void narrowestShapeForRows_data();
    void narrowestShapeForRows();

private:
    static QList<Item> toolBar128();
};

QList<Item> tst_ToolBarFlow::toolBar128()
{
    const Item button{60, false};
    const Item separator{6, true};
    return {button, button, button, separator, button, button, button, separator, button};
}

void tst_ToolBarFlow::rowsFollowTheWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("rowOfButton"); // for the seven buttons, in order

    QTest::newRow("one row at the full width") << 432 << 1 << QList<int>{0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("one pixel less leaves Print alone")
        << 431 << 2 << QList<int>{0, 0, 0, 0, 0, 0, 1};
    QTest::newRow("four across") << 246 << 2 << QList<int>{0, 0, 0, 0, 1, 1, 1};
    QTest::newRow("three across") << 200 << 3 << QList<int>{0, 0, 0, 1, 1, 1, 2};
    QTest::newRow("one across") << 60 << 7 << QList<int>{0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("narrower than a button") << 10 << 7 << QList<int>{0, 1, 2, 3, 4, 5, 6};
}

void tst_ToolBarFlow::rowsFollowTheWidth()
{
    QFETCH(int, width);
    QFETCH(int, rows);
    QFETCH(QList<int>, rowOfButton);
    const QList<Item> items = toolBar128();
    const QList<QRect> places = ToolBarFlow::place(items, width, 22);

    QCOMPARE(ToolBarFlow::rowCount(items, width), rows);
    QList<int> buttonRows;
    int previousRight = -1;
    int previousRow = -1;
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).separator)
            continue;
        const QRect place = places.at(i);
        QCOMPARE(place.size(), QSize(60, 22));
        QCOMPARE(place.y() % 22, 0);
        const int row = place.y() / 22;
        // In order: left to right along a row, each row starting at the left.
        QVERIFY(row == previousRow ? place.x() > previousRight : place.x() == 0);
        QVERIFY(place.right() < std::max(width, 60));
        buttonRows.append(row);
        previousRight = place.right();
        previousRow = row;
    }
    QCOMPARE(buttonRows, rowOfButton);
}

void tst_ToolBarFlow::separatorAtARowsEndTakesNoRoom()
{
    const QList<Item> items = toolBar128();
    // Three buttons fill the row; the separator after them would start the next one.
    const QList<QRect> places = ToolBarFlow::place(items, 200, 22);
    QVERIFY(places.at(3).isEmpty());
    QCOMPARE(places.at(4).topLeft(), QPoint(0, 22));
    // Within a row it is a gap between two buttons.
    const QList<QRect> wide = ToolBarFlow::place(items, 432, 22);
    QCOMPARE(wide.at(3), QRect(180, 0, 6, 22));
    QCOMPARE(wide.at(4).x(), 186);
}

void tst_ToolBarFlow::narrowestShapeForRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("width");
    QTest::newRow("one row") << 1 << 432;
    QTest::newRow("two rows: four and three") << 2 << 246;
    QTest::newRow("three rows: three, three, one") << 3 << 180;
    QTest::newRow("more rows than buttons: one column") << 9 << 60;
}

void tst_ToolBarFlow::narrowestShapeForRows()
{
    QFETCH(int, rows);
    QFETCH(int, width);
    const QList<Item> items = toolBar128();
    QCOMPARE(ToolBarFlow::widthForRows(items, rows), width);
    QVERIFY(ToolBarFlow::rowCount(items, width) <= rows);
    QVERIFY(width == 60 || ToolBarFlow::rowCount(items, width - 1) > rows);
    // A width between two shapes snaps to the narrower of them with as many rows.
    QCOMPARE(ToolBarFlow::fittedWidth(items, width + 1), rows == 1 ? 432 : width);
}

QTEST_MAIN(tst_ToolBarFlow)
#include "tst_toolbarflow.moc"
