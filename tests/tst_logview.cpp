// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/CZolView.h"
#include "terminal/LogCursor.h"
#include "terminal/LogDocument.h"
#include "terminal/LogLayout.h"
#include "terminal/LogScrollBar.h"
#include "terminal/RepaintHold.h"
#include "terminal/ZolSteps.h"

#include <QAccessible>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

// What the log view draws itself: rows wrapped at its width, selections across them, the caret
// and the rows that an append paints, and the text that the accessibility bus reads.
class tst_LogView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void longLinesWrapAtTheEdge_data();
    void longLinesWrapAtTheEdge();
    void selectionAcrossWrappedRows_data();
    void selectionAcrossWrappedRows();
    void caretAfterATrim_data();
    void caretAfterATrim();
    void anEditThatShortensTheEndShowsTheLastPage_data();
    void anEditThatShortensTheEndShowsTheLastPage();
    void accessibleTextFollowsTheLog_data();
    void accessibleTextFollowsTheLog();
    void anAppendPaintsOnlyItsRows_data();
    void anAppendPaintsOnlyItsRows();
    void marginAboveAndBelowTheRows_data();
    void marginAboveAndBelowTheRows();
    void scrollBarRepaintsOnlyWhenItMoves();
    void scrollBarShowsTheLastStateOfAStream();
    void heldAppendsLayOutTheLastBlockOncePerShowing();
    void heldAppendsEndWhereShownAppendsEnd_data();
    void heldAppendsEndWhereShownAppendsEnd();
    void inputMethodPreeditShowsAtTheCaret_data();
    void inputMethodPreeditShowsAtTheCaret();
    void inputMethodPreeditStaysThroughChanges_data();
    void inputMethodPreeditStaysThroughChanges();

private:
    void showView(int width, int height);
    CZolView* m_view = nullptr;
};

namespace {
CString str(const QByteArray& bytes)
{
    return bytes.toStdString();
}

QByteArray lines(int count, int width)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += QByteArray(width, char('a' + i % 26)) + "\r\n";
    return bytes;
}

// The words of a long line, none longer than a row.
QByteArray words(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += "word" + QByteArray::number(i) + " ";
    return bytes;
}

// A cursor at the start of a block of the view's document.
LogCursor atBlock(const CZolView* view, int block)
{
    LogCursor cursor(view->document());
    cursor.setPosition(view->document()->findBlockByNumber(block).position());
    return cursor;
}

// The rows that the characters from position from to position to are on, by their tops.
QList<int> rowTops(const CZolView* view, int from, int to)
{
    QList<int> tops;
    LogCursor cursor(view->document());
    for (int position = from; position <= to; ++position) {
        cursor.setPosition(position);
        const int top = view->cursorRect(cursor).top();
        if (tops.isEmpty() || tops.last() != top)
            tops.append(top);
    }
    return tops;
}

// Appends text at the end of a plain view's log and brings the caret there, as the terminal
// does with what the port brings.
void appendAndFollow(LogView* view, const QString& text)
{
    LogDocument* document = view->document();
    document->insertText(document->characterCount() - 1, text);
    if (!view->textCursor().atEnd())
        view->moveCursor(QTextCursor::End);
    view->ensureCursorVisible();
}

// Does a step of a script on a view: "lines N" appends N lines, one at a time; "words N" grows
// the last line by N words, one at a time; "scroll R" scrolls to row R as the scroll bar does;
// "resize W H" and "font P" change the view's size and its font's point size.
void doStep(LogView* view, const QString& step)
{
    const QStringList words = step.split(QLatin1Char(' '));
    const int n = words.value(1).toInt();
    if (words[0] == "lines") {
        for (int i = 0; i < n; ++i)
            appendAndFollow(view, QStringLiteral("line %1\n").arg(i));
    } else if (words[0] == "words") {
        for (int i = 0; i < n; ++i)
            appendAndFollow(view, QStringLiteral("word%1 ").arg(i));
    } else if (words[0] == "scroll") {
        view->verticalScrollBar()->setValue(n);
    } else if (words[0] == "resize") {
        view->resize(n, words.value(2).toInt());
    } else if (words[0] == "font") {
        QFont font = view->font();
        font.setPointSize(n);
        view->setFont(font);
    }
}

class PaintRecorder : public QObject
{
public:
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};
} // namespace

void tst_LogView::init()
{
    g_step = STEP_IDLE;
    m_view = new CZolView;
}

void tst_LogView::cleanup()
{
    delete m_view;
    m_view = nullptr;
}

void tst_LogView::showView(int width, int height)
{
    m_view->resize(width, height);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

void tst_LogView::longLinesWrapAtTheEdge_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("resizedTo");
    QTest::newRow("words, narrowed") << words(120) << 500 << 260;
    QTest::newRow("words, widened") << words(120) << 260 << 700;
    QTest::newRow("no break at all, narrowed") << QByteArray(900, 'x') << 600 << 300;
    // Longer than a block of the document: the rows go on across the block break.
    QTest::newRow("longer than a block, narrowed") << QByteArray(2500, 'y') << 700 << 350;
}

// Every character of a long line is inside the viewport, on as many rows as the width needs;
// after a resize the rows follow the new width.
void tst_LogView::longLinesWrapAtTheEdge()
{
    QFETCH(QByteArray, line);
    QFETCH(int, width);
    QFETCH(int, resizedTo);
    showView(width, 300);
    m_view->appendText(str("first\r\n" + line + "\r\nlast"));
    const int from = 6;
    const int to = m_view->document()->characterCount() - 1 - 5;
    for (const int viewWidth : {width, resizedTo}) {
        m_view->resize(viewWidth, 300);
        QCoreApplication::processEvents();
        const int edge = m_view->viewport()->width();
        LogCursor cursor(m_view->document());
        int widest = 0;
        for (int position = from; position < to; ++position) {
            cursor.setPosition(position);
            widest = qMax(widest, m_view->cursorRect(cursor).right());
        }
        QVERIFY2(widest <= edge, qPrintable(QString("%1 > %2").arg(widest).arg(edge)));
        // Rows as full as the width lets them be: no more than one row per width's worth of
        // text, and one more for a break at a word's end.
        const qreal textWidth = QFontMetricsF(m_view->font()).horizontalAdvance(line);
        const int rows = int(rowTops(m_view, from, to).size());
        const int fewest = int(std::ceil(textWidth / edge));
        QVERIFY2(rows >= fewest && rows <= fewest * 1.25 + 1,
                 qPrintable(QString("%1 rows at %2 px").arg(rows).arg(edge)));
        // The line after it starts on a row of its own, right under the long line's last row.
        cursor.setPosition(m_view->document()->characterCount() - 1);
        const int lastTop = m_view->cursorRect(cursor).top();
        cursor.setPosition(to - 1);
        QCOMPARE(lastTop, m_view->cursorRect(cursor).bottom() + 1);
    }
}

void tst_LogView::selectionAcrossWrappedRows_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("rows"); // how many rows down the selection ends
    QTest::newRow("mouse drag over two rows") << "drag" << 2;
    QTest::newRow("mouse drag over one row") << "drag" << 1;
    QTest::newRow("Shift+Down twice") << "keys" << 2;
    QTest::newRow("Shift+click three rows down") << "shift-click" << 3;
}

// A selection that starts on one row of a wrapped line and ends rows further down holds just
// the characters between, and the view paints them highlighted.
void tst_LogView::selectionAcrossWrappedRows()
{
    QFETCH(QString, way);
    QFETCH(int, rows);
    showView(300, 300);
    const QByteArray line = words(60);
    m_view->loadBytes(line);
    LogCursor cursor(m_view->document());
    cursor.setPosition(3);
    const QRect start = m_view->cursorRect(cursor);
    const QPoint end = start.center() + QPoint(0, rows * start.height());
    const int endPosition = m_view->cursorForPosition(end).position();
    QVERIFY(endPosition > 3 + rows * 10);
    QWidget* area = m_view->viewport();
    if (way == "drag") {
        QTest::mousePress(area, Qt::LeftButton, {}, start.center());
        QMouseEvent move(QEvent::MouseMove, end, area->mapToGlobal(end), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
        QTest::mouseRelease(area, Qt::LeftButton, {}, end);
    } else if (way == "keys") {
        m_view->setTextCursor(cursor);
        for (int i = 0; i < rows; ++i)
            QTest::keyClick(m_view, Qt::Key_Down, Qt::ShiftModifier);
    } else {
        QTest::mouseClick(area, Qt::LeftButton, {}, start.center());
        QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, end);
    }
    const LogCursor selection = m_view->textCursor();
    QCOMPARE(selection.selectionStart(), 3);
    QVERIFY2(qAbs(selection.selectionEnd() - endPosition) <= 1,
             qPrintable(QString::number(selection.selectionEnd())));
    QCOMPARE(selection.selectedText(),
             QString::fromLatin1(line.mid(3, selection.selectionEnd() - 3)));
    QCOMPARE(rowTops(m_view, selection.selectionStart(), selection.selectionEnd()).size(),
             rows + 1);
    // The rows show the highlight: grab the view and look under the middle of the selection.
    LogCursor middle(m_view->document());
    middle.setPosition((selection.selectionStart() + selection.selectionEnd()) / 2);
    const QImage image = area->grab().toImage();
    const QRect under = m_view->cursorRect(middle);
    const QColor highlight = m_view->palette().color(QPalette::Highlight);
    QCOMPARE(image.pixelColor(under.left() + 2, under.top() + 1), highlight);
}

void tst_LogView::caretAfterATrim_data()
{
    QTest::addColumn<int>("caret"); // where the user left it before the append; -1: a selection
    QTest::addColumn<int>("appendedLines");
    QTest::addColumn<bool>("scrolledUp");
    QTest::newRow("caret at the end, one line trimmed") << -2 << 1 << false;
    QTest::newRow("caret in the first line, which the trim takes") << 3 << 1 << false;
    QTest::newRow("selection in the trimmed lines") << -1 << 2 << false;
    QTest::newRow("view scrolled up, many lines trimmed") << 200 << 40 << true;
}

// An append that trims the log's front leaves the caret at the end, shown on the last row,
// and the view's rows where the text is: a click on the caret's place finds it again.
void tst_LogView::caretAfterATrim()
{
    QFETCH(int, caret);
    QFETCH(int, appendedLines);
    QFETCH(bool, scrolledUp);
    showView(400, 200);
    const QByteArray before = lines(100, 30);
    m_view->setTextLimit(before.size());
    m_view->loadBytes(before);
    LogCursor cursor = m_view->textCursor();
    if (caret == -1) {
        cursor.setPosition(1);
        cursor.setPosition(70, QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(caret < 0 ? m_view->document()->characterCount() - 1 : caret);
    }
    m_view->setTextCursor(cursor);
    if (scrolledUp)
        m_view->verticalScrollBar()->setValue(0);
    m_view->appendText(str(lines(appendedLines, 30)));
    QCoreApplication::processEvents();
    QVERIFY(m_view->saveBytes().size() <= before.size());
    QVERIFY(m_view->textCursor().atEnd());
    QVERIFY(!m_view->textCursor().hasSelection());
    const QRect rect = m_view->cursorRect();
    QVERIFY2(m_view->viewport()->rect().contains(rect),
             qPrintable(QString("caret at %1,%2").arg(rect.x()).arg(rect.y())));
    QCOMPARE(m_view->cursorForPosition(rect.center()).position(), m_view->textCursor().position());
    // The caret's row is the last row of a page (the bar's page step, which leaves the margin
    // under it): scrolled to the end, no further.
    QCOMPARE(rect.top() / rect.height(), m_view->verticalScrollBar()->pageStep() - 1);
    // The row above the caret is the last line received.
    LogCursor above = m_view->cursorForPosition(rect.center() - QPoint(0, rect.height()));
    above.select(QTextCursor::BlockUnderCursor);
    QCOMPARE(above.selectedText().trimmed(), QString(30, QChar('a' + (appendedLines - 1) % 26)));
    QCOMPARE(m_view->verticalScrollBar()->value(), m_view->verticalScrollBar()->maximum());
}

void tst_LogView::accessibleTextFollowsTheLog_data()
{
    QTest::addColumn<QByteArray>("loaded");
    QTest::addColumn<QList<QByteArray>>("appends");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QString>("text");
    QTest::newRow("appends to an empty log")
        << QByteArray() << QList<QByteArray>{"TX: AT\r\n", "OK\r\n"} << false << "TX: AT\nOK\n";
    QTest::newRow("an append finishing the last line")
        << QByteArray("half") << QList<QByteArray>{" line\r\nnext"} << false << "half line\nnext";
    QTest::newRow("clear") << QByteArray("old\r\nlines\r\n") << QList<QByteArray>{} << true << "";
    QTest::newRow("append after a clear")
        << QByteArray("old\r\n") << QList<QByteArray>{"new\r\n"} << true << "new\n";
}

// A screen reader (and the end-to-end tests, through AT-SPI) reads the log's text, caret and
// name through the view's accessible text interface.
void tst_LogView::accessibleTextFollowsTheLog()
{
    QFETCH(QByteArray, loaded);
    QFETCH(QList<QByteArray>, appends);
    QFETCH(bool, clear);
    QFETCH(QString, text);
    m_view->setAccessibleName(QStringLiteral("Log"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(m_view);
    QVERIFY(accessible);
    QAccessibleTextInterface* reader = accessible->textInterface();
    QVERIFY(reader);
    QVERIFY(accessible->editableTextInterface());
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Log"));
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    m_view->loadBytes(loaded);
    if (clear) {
        m_view->clearText();
        QCOMPARE(reader->characterCount(), 0);
        QCOMPARE(reader->text(0, reader->characterCount()), QString());
    }
    for (const QByteArray& piece : appends)
        m_view->appendText(str(piece));
    QCOMPARE(reader->characterCount(), text.size());
    QCOMPARE(reader->text(0, reader->characterCount()), text);
    QCOMPARE(reader->cursorPosition(), text.size());
    if (clear && appends.isEmpty()) {
        // The clear is undone as one step, and the bus reads the text back.
        m_view->undo();
        QCOMPARE(reader->text(0, reader->characterCount()),
                 QString::fromLatin1(loaded).replace("\r\n", "\n"));
    }
}

void tst_LogView::anAppendPaintsOnlyItsRows_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<int>("rows"); // at most this many rows repainted
    QTest::newRow("one line to a full view") << lines(60, 20) << QByteArray("new line\r\n") << 2;
    QTest::newRow("the rest of the last line")
        << lines(60, 20) + "half" << QByteArray(" more") << 1;
    QTest::newRow("three lines to a full view") << lines(60, 20) << lines(3, 20) << 4;
    QTest::newRow("one line to a log shorter than the view")
        << lines(2, 20) << QByteArray("new line\r\n") << 2;
}

// An append scrolls what the view shows by a blit and paints the new rows alone, not the
// whole viewport.
void tst_LogView::anAppendPaintsOnlyItsRows()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, appended);
    QFETCH(int, rows);
    showView(400, 300);
    m_view->appendText(str(before));
    // Past the hold, so that the append under test shows at once.
    QTRY_VERIFY(!m_view->isRepaintHeld());
    QTest::qWait(2 * RepaintHold::INTERVAL_MS);
    QCoreApplication::processEvents();
    PaintRecorder recorder(m_view->viewport());
    m_view->appendText(str(appended));
    QTRY_VERIFY(recorder.paints > 0);
    QCoreApplication::processEvents();
    const int rowHeight = m_view->cursorRect().height();
    // Below the last row of a page, the margin and a sliver of the next row show: the blit
    // brings them in too.
    const int sliver =
        m_view->viewport()->height() - m_view->verticalScrollBar()->pageStep() * rowHeight;
    const QRect bounds = recorder.painted.boundingRect();
    QVERIFY2(
        bounds.height() <= rows * rowHeight + sliver,
        qPrintable(QString("%1 px painted, rows of %2 px").arg(bounds.height()).arg(rowHeight)));
    // What was painted holds the caret's row, where the appended text ends.
    QVERIFY(recorder.painted.contains(m_view->cursorRect().center()));
    // And the screen shows what a full repaint would: the blit and the rows make the picture.
    QWidget* area = m_view->viewport();
    const QRect place(area->mapTo(m_view->window(), QPoint()), area->size());
    const QImage onScreen =
        m_view->screen()->grabWindow(m_view->window()->winId()).toImage().copy(place);
    QCOMPARE(onScreen.convertToFormat(QImage::Format_RGB32),
             area->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void tst_LogView::anEditThatShortensTheEndShowsTheLastPage_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("linesLeft");
    QTest::newRow("undo of the second of two pastes") << "undo paste" << 60;
    QTest::newRow("delete from the middle to the end") << "delete" << 50;
    QTest::newRow("cut from the middle to the end") << "cut" << 50;
}

// Scrolled to the end, an edit removes the text from above the view's top to the end: the view
// then shows the last page of what is left, where the scroll bar says it is.
void tst_LogView::anEditThatShortensTheEndShowsTheLastPage()
{
    QFETCH(QString, edit);
    QFETCH(int, linesLeft);
    showView(400, 300);
    if (edit == "undo paste") {
        QGuiApplication::clipboard()->setText(QString::fromLatin1(lines(linesLeft, 30)));
        m_view->paste();
        m_view->paste();
        m_view->undo();
    } else {
        m_view->loadBytes(lines(120, 30));
        LogCursor cursor = atBlock(m_view, linesLeft);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        m_view->setTextCursor(cursor);
        if (edit == "cut")
            m_view->cut();
        else
            QTest::keyClick(m_view, Qt::Key_Delete);
    }
    QCoreApplication::processEvents();
    QCOMPARE(m_view->saveBytes(), lines(linesLeft, 30));
    // The caret, at the end, is on the last row of a page; the rows above it hold the last
    // lines.
    const QRect caret = m_view->cursorRect();
    QCOMPARE(caret.top() / caret.height(), m_view->verticalScrollBar()->pageStep() - 1);
    LogCursor above = m_view->cursorForPosition(caret.center() - QPoint(0, caret.height()));
    QCOMPARE(above.block().blockNumber(), linesLeft - 1);
    QScrollBar* bar = m_view->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(m_view->cursorForPosition(QPoint(0, 0)).block().blockNumber(), bar->value());
}

void tst_LogView::marginAboveAndBelowTheRows_data()
{
    QTest::addColumn<QString>("place");
    QTest::newRow("the first row of a short log") << "short log";
    QTest::newRow("the first row of a long log scrolled to the top") << "top";
    QTest::newRow("scrolled down a row, the margin scrolls away") << "second row";
    QTest::newRow("an append that scrolls the first row away") << "append";
    QTest::newRow("the last row, scrolled to the end") << "end";
    QTest::newRow("a click on the top margin") << "click";
}

// As in an edit control, the document's margin is left above the first row and under the last
// one: a short log, or a long one at its top, starts below it; at the end the last row stays
// above it. Scrolled down, the top row is at the top.
void tst_LogView::marginAboveAndBelowTheRows()
{
    QFETCH(QString, place);
    const int margin = int(m_view->document()->documentMargin());
    QVERIFY(margin > 0);
    showView(400, 300);
    // A viewport of whole rows and a sliver thinner than the margin: rows to its bottom edge
    // would leave no margin under the last one.
    const int row = m_view->cursorRect().height();
    const int frame = m_view->height() - m_view->viewport()->height();
    m_view->resize(400, frame + 12 * row + margin / 2);
    QCoreApplication::processEvents();
    QWidget* area = m_view->viewport();
    const auto rowTop = [&](int block) { return m_view->cursorRect(atBlock(m_view, block)).top(); };
    if (place == "short log") {
        m_view->loadBytes(lines(3, 20));
    } else if (place == "end") {
        m_view->appendText(str(lines(100, 20)));
    } else if (place == "append") {
        // As many lines as fit between the two margins, and one more.
        m_view->loadBytes(lines((area->height() - 2 * margin - 1) / row - 1, 20));
        QCoreApplication::processEvents();
        QCOMPARE(rowTop(0), margin);
        area->repaint(); // on screen before the append moves it
        m_view->appendText(str(lines(1, 20)));
    } else {
        m_view->loadBytes(lines(100, 20));
        QCoreApplication::processEvents();
        area->repaint();
        if (place == "second row")
            m_view->verticalScrollBar()->setValue(1);
    }
    QCoreApplication::processEvents();
    QScrollBar* bar = m_view->verticalScrollBar();
    if (place == "short log" || place == "top") {
        QCOMPARE(rowTop(0), margin);
        // Nothing is painted above the first row.
        const QImage shot = area->grab().toImage();
        const QRgb background = shot.pixel(area->width() - 1, 0);
        for (int y = 0; y < margin; ++y)
            for (int x = 0; x < shot.width(); ++x)
                QCOMPARE(shot.pixel(x, y), background);
    } else if (place == "second row" || place == "append") {
        QCOMPARE(bar->value(), 1);
        QCOMPARE(rowTop(1), 0);
        QCOMPARE(m_view->cursorForPosition(QPoint(1, 1)).block().blockNumber(), 1);
        // The blit that took the margin away shows what a full repaint would.
        const QRect place(area->mapTo(m_view->window(), QPoint()), area->size());
        const auto onScreen = [&] {
            return m_view->screen()
                ->grabWindow(m_view->window()->winId())
                .toImage()
                .copy(place)
                .convertToFormat(QImage::Format_RGB32);
        };
        const auto drawn = [&] {
            return area->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        QTRY_COMPARE(onScreen(), drawn());
    } else if (place == "end") {
        QCOMPARE(bar->value(), bar->maximum());
        const QRect caret = m_view->cursorRect();
        const int below = area->height() - (caret.bottom() + 1);
        // The margin under the last row, and no room for another row between two margins.
        QVERIFY2(below >= margin && below < row + 2 * margin + 1,
                 qPrintable(QString::number(below)));
        QCOMPARE(rowTop(99) + row, caret.top());
    } else if (place == "click") {
        m_view->loadBytes(lines(100, 20));
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(30, 1));
        QCOMPARE(m_view->textCursor().block().blockNumber(), 0);
        // The first row reaches a margin lower than the row's own height.
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(30, margin + row - 1));
        QCOMPARE(m_view->textCursor().block().blockNumber(), 0);
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(30, margin + row));
        QCOMPARE(m_view->textCursor().block().blockNumber(), 1);
    }
}

// In a long log an append moves the scroll bar's handle by less than a pixel: the bar is not
// repainted for it.
void tst_LogView::scrollBarRepaintsOnlyWhenItMoves()
{
    showView(400, 300);
    m_view->appendText(str(lines(3000, 10)));
    QTest::qWait(2 * RepaintHold::INTERVAL_MS);
    QCoreApplication::processEvents();
    PaintRecorder recorder(m_view->verticalScrollBar());
    for (int i = 0; i < 20; ++i) {
        m_view->appendText("line\r\n");
        QTest::qWait(RepaintHold::INTERVAL_MS + 20);
    }
    QVERIFY2(recorder.paints < 5, qPrintable(QString::number(recorder.paints)));
    // Scrolled to the top, the handle moves: the bar shows it.
    const int beforeScroll = recorder.paints;
    m_view->verticalScrollBar()->setValue(0);
    QTRY_VERIFY(recorder.paints > beforeScroll);
}

// While appends stream the bar is repainted seldom, but once they stop it shows where the view is.
void tst_LogView::scrollBarShowsTheLastStateOfAStream()
{
    showView(400, 300);
    m_view->appendText(str(lines(40, 10)));
    for (int i = 0; i < 30; ++i) {
        m_view->appendText(str(lines(3, 10)));
        QTest::qWait(RepaintHold::INTERVAL_MS / 4);
    }
    QScrollBar* bar = m_view->verticalScrollBar();
    const QRect place(bar->mapTo(m_view->window(), QPoint()), bar->size());
    const auto onScreen = [&] {
        return m_view->screen()
            ->grabWindow(m_view->window()->winId())
            .toImage()
            .copy(place)
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto drawn = [&] { return bar->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    QTRY_COMPARE_WITH_TIMEOUT(onScreen(), drawn(), 3 * LogScrollBar::STREAM_REPAINT_MS);
    QVERIFY(!m_view->isRepaintHeld());
    QCOMPARE(bar->value(), bar->maximum());
}

// While showings are held, a stream of appends to the last line lays that line out for the
// showing, not at every append.
void tst_LogView::heldAppendsLayOutTheLastBlockOncePerShowing()
{
    LogView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    doStep(&view, "lines 40");
    QTRY_VERIFY(!view.hasUnshownChanges());
    const LogLayout* layout = view.document()->documentLayout();
    constexpr int APPENDS = 50;
    constexpr int SHOWINGS = 5;
    const int before = layout->layoutsMade();
    for (int showing = 0; showing < SHOWINGS; ++showing) {
        view.setRepaintsHeld(true);
        doStep(&view, QStringLiteral("words %1").arg(APPENDS / SHOWINGS));
        view.setRepaintsHeld(false);
    }
    // The last block once a showing, and a block or two more that scrolled into view.
    QVERIFY2(layout->layoutsMade() - before <= 2 * SHOWINGS,
             qPrintable(QString::number(layout->layoutsMade() - before)));
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
}

void tst_LogView::heldAppendsEndWhereShownAppendsEnd_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("held");
    QTest::newRow("lines at the end") << QStringList{"lines 5"} << QStringList{"lines 60"};
    QTest::newRow("a line grows over many rows")
        << QStringList{"lines 30"} << QStringList{"words 300"};
    QTest::newRow("lines, then a growing line")
        << QStringList{"lines 30"} << QStringList{"lines 20", "words 100", "lines 3"};
    QTest::newRow("scrolled up, then appends")
        << QStringList{"lines 60", "scroll 0"} << QStringList{"lines 10"};
    QTest::newRow("scrolled up, then a growing line")
        << QStringList{"lines 60", "scroll 2"} << QStringList{"words 50"};
    QTest::newRow("the user scrolls between appends")
        << QStringList{"lines 30"} << QStringList{"lines 20", "scroll 3", "lines 5"};
    QTest::newRow("the user scrolls after the appends")
        << QStringList{"lines 30"} << QStringList{"lines 20", "scroll 3"};
    QTest::newRow("the user scrolls after a growing line")
        << QStringList{"lines 30"} << QStringList{"words 200", "scroll 10"};
    QTest::newRow("resized between appends")
        << QStringList{"lines 30"} << QStringList{"words 100", "resize 250 200", "words 20"};
    QTest::newRow("the font changes after the appends")
        << QStringList{"lines 30"} << QStringList{"words 100", "font 16"};
}

// Appends whose showing was held leave the view where the same appends shown one by one leave
// it: the same top, the same scroll bar, the caret in the same place.
void tst_LogView::heldAppendsEndWhereShownAppendsEnd()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, held);
    LogView shown;
    LogView waited;
    for (LogView* view : {&shown, &waited}) {
        view->resize(400, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        for (const QString& step : std::as_const(before))
            doStep(view, step);
        QTRY_VERIFY(!view->hasUnshownChanges());
    }
    waited.setRepaintsHeld(true);
    for (const QString& step : std::as_const(held)) {
        doStep(&shown, step);
        QCoreApplication::processEvents();
        doStep(&waited, step);
        QCoreApplication::processEvents(); // a resize comes from the window system
    }
    waited.setRepaintsHeld(false);
    QTRY_VERIFY(!shown.hasUnshownChanges());
    QTRY_VERIFY(!waited.hasUnshownChanges());
    QCOMPARE(waited.verticalScrollBar()->maximum(), shown.verticalScrollBar()->maximum());
    QCOMPARE(waited.verticalScrollBar()->value(), shown.verticalScrollBar()->value());
    QCOMPARE(waited.cursorRect(), shown.cursorRect());
    QCOMPARE(waited.grab().toImage(), shown.grab().toImage());
}

void tst_LogView::inputMethodPreeditShowsAtTheCaret_data()
{
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("compose: a dead key, then the letter") << "\u00B4"
                                                          << "\u00E9" << QByteArray("ab\xE9");
    QTest::newRow("pre-edit of two characters, committed as Latin-1")
        << "ni"
        << "\u00F1i" << QByteArray("ab\xF1i");
    QTest::newRow("pre-edit given up") << "xy"
                                       << "" << QByteArray("ab");
}

// An input method's pre-edit shows at the caret, in the caret's row, without being part of the
// log; its commit goes in as typed text.
void tst_LogView::inputMethodPreeditShowsAtTheCaret()
{
    QFETCH(QString, preedit);
    QFETCH(QString, commit);
    QFETCH(QByteArray, saved);
    showView(400, 200);
    m_view->loadBytes("ab");
    m_view->moveCursor(QTextCursor::End);
    const QRect before = m_view->cursorRect();
    QCOMPARE(m_view->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("ab"));
    QCOMPARE(m_view->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    QInputMethodEvent compose(preedit,
                              {{QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant()},
                               {QInputMethodEvent::TextFormat, 0, int(preedit.size()), underline}});
    QApplication::sendEvent(m_view, &compose);
    QCOMPARE(m_view->saveBytes(), QByteArray("ab"));
    QCOMPARE(m_view->document()->firstBlock().layout()->preeditAreaText(), preedit);
    // The caret stands after the pre-edit, on the same row, and the pre-edit is painted there.
    const QRect during = m_view->cursorRect();
    QCOMPARE(during.top(), before.top());
    QVERIFY(during.left() > before.left());
    QCOMPARE(m_view->inputMethodQuery(Qt::ImCursorRectangle).toRect(), during);
    QInputMethodEvent done;
    done.setCommitString(commit);
    QApplication::sendEvent(m_view, &done);
    QCOMPARE(m_view->saveBytes(), saved);
    QVERIFY(m_view->document()->firstBlock().layout()->preeditAreaText().isEmpty());
    QCOMPARE(m_view->textCursor().position(), int(saved.size()));
}

void tst_LogView::inputMethodPreeditStaysThroughChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("the view narrowed") << "resize";
    QTest::newRow("an append to the caret's line") << "append";
    QTest::newRow("an append of a new line") << "append line";
    QTest::newRow("the caret's block scrolled far out of view and back") << "scroll";
}

// While an input method composes, the pre-edit stays at the caret, whatever happens to the
// layout of its block: a new width, an append into it, or being forgotten off screen.
void tst_LogView::inputMethodPreeditStaysThroughChanges()
{
    QFETCH(QString, change);
    showView(400, 200);
    m_view->loadBytes(change == "scroll" ? lines(3000, 10) + "ab" : QByteArray("ab"));
    m_view->moveCursor(QTextCursor::End);
    const QString preedit = QStringLiteral("xy");
    QInputMethodEvent compose(preedit,
                              {{QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant()}});
    QApplication::sendEvent(m_view, &compose);
    if (change == "resize") {
        m_view->resize(300, 200);
    } else if (change == "append") {
        m_view->appendText("cd");
    } else if (change == "append line") {
        m_view->appendText("\r\nnext");
    } else {
        QScrollBar* bar = m_view->verticalScrollBar();
        for (int value = bar->maximum(); value > 0; value -= bar->pageStep())
            bar->setValue(value);
        bar->setValue(0);
        QCoreApplication::processEvents();
        bar->setValue(bar->maximum());
    }
    QCoreApplication::processEvents();
    QCOMPARE(m_view->textCursor().block().layout()->preeditAreaText(), preedit);
    // The caret stands after the pre-edit, where it stands once the pre-edit is committed.
    const QRect during = m_view->cursorRect();
    QInputMethodEvent done;
    done.setCommitString(preedit);
    QApplication::sendEvent(m_view, &done);
    QCoreApplication::processEvents();
    QVERIFY(m_view->saveBytes().endsWith("xy"));
    QCOMPARE(m_view->cursorRect(), during);
    QVERIFY(m_view->textCursor().block().layout()->preeditAreaText().isEmpty());
}

QTEST_MAIN(tst_LogView)
#include "tst_logview.moc"
