// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/ComDriver.h"
#include "support/FakeComGuard.h"
#include "terminal/CZolView.h"
#include "terminal/LogCursor.h"
#include "terminal/LogDocument.h"
#include "terminal/LogLayout.h"
#include "terminal/LogText.h"
#include "terminal/RepaintHold.h"
#include "terminal/ZolCodec.h"
#include "terminal/ZolSteps.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QRawFont>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>
#include <QtTest>

// The log view: its look, appending, the full log, the clear, the clipboard, and user edits of
// long lines (which never reach the port). Printing it is tst_logprinterpdf's.
class tst_ZolView : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each data row, so no text, undo history or selection passes from one row to the
    // next.
    void init();
    void cleanup();

    void selectionShowsWhileTheViewIsInactive();
    void longLineWrapsAtTheViewsWidth();
    void tabStopsFollowTheFont_data();
    void tabStopsFollowTheFont();
    void appendGoesToTheEndAndDropsTheSelection_data();
    void appendGoesToTheEndAndDropsTheSelection();
    void appendIsNotUndoable();
    void emptyAppendStillMovesTheCaret();
    void heldRepaintsAreShownWhenTrafficStops();
    void streamingAppendsShowAtIntervals();
    void fullLogDropsOldestWholeLines_data();
    void fullLogDropsOldestWholeLines();
    void clearIsOneUndoStep();
    void modifiedFlag_data();
    void modifiedFlag();
    void loadReplacesTextAndClearsUndo();
    void copyGivesSavedBytes_data();
    void copyGivesSavedBytes();
    void cutRemovesWhatItCopies();
    void pasteTurnsTextIntoBytes_data();
    void pasteTurnsTextIntoBytes();
    void pasteStopsAtTheLimit();
    void typingStopsAtTheLimit_data();
    void typingStopsAtTheLimit();
    void keysOfEveryKindStopAtTheLimit_data();
    void keysOfEveryKindStopAtTheLimit();
    void replacingASelectionStaysWithinTheLimit_data();
    void replacingASelectionStaysWithinTheLimit();
    void typedCharacterOutsideLatin1ShowsAsSaved();
    void typedTextIsNeverTransmitted();
    void loneCrAndLfShowTheirPictures();
    void controlCharactersShow_data();
    void controlCharactersShow();
    void editsKeepLongLinesWhole_data();
    void editsKeepLongLinesWhole();
    void editAfterAPreeditKeepsLongLinesWhole();
    void zolsLineStartsWhereTheLogEnds_data();
    void zolsLineStartsWhereTheLogEnds();

private:
    // This is a helper under plain private, not a slot, so Qt Test does not run it as a test.
    void clearStep();
    CZolView* m_view = nullptr;
};

namespace {
// A line longer than this many characters is held as several text blocks; the breaks between them
// are not part of the saved bytes.
constexpr int N = LogText::BLOCK_CHARS;
// This limit counts saved bytes: a line break counts as two, although it is one position in the
// document.
constexpr qsizetype LIMIT = LogText::TEXT_LIMIT;

// Each line takes width + 2 bytes, and its letter moves on with the line number, so neighbouring
// lines differ: lines(13, 78, 'A') runs from A to M and the same call with 'N' from N to Z.
QByteArray lines(int count, int width, char first = 'a')
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += QByteArray(width, char(first + i % 26)) + "\r\n";
    return bytes;
}

CString str(const QByteArray& bytes)
{
    return bytes.toStdString();
}

// A long line of two and a bit blocks between two short lines.
QByteArray longLineFixture()
{
    return "first\r\n" + QByteArray(N, 'A') + QByteArray(N, 'B') + QByteArray(10, 'C') + "\r\nlast";
}

// Document positions in longLineFixture: each block break is one position.
constexpr int LONG_START = 6;
// "first" and its line break take positions 0 to 5, so the long line starts at 6. With N = 1024
// the B block starts at 6 + 1024 + 1 = 1031, the C block at 2056 and "last" at 2067.
constexpr int B_START = LONG_START + N + 1;
constexpr int C_START = B_START + N + 1;
constexpr int LAST_START = C_START + 10 + 1;
} // namespace

void tst_ZolView::init()
{
    // The step is a global that outlives the view, so a test that stopped half way could otherwise
    // leave its step to the next one.
    g_step = STEP_IDLE;
    m_view = new CZolView;
    m_view->resize(400, 300);
}

void tst_ZolView::cleanup()
{
    delete m_view;
    m_view = nullptr;
}

// Clears the log the way the program does, through the step and a timer tick. The tick must also
// put the step back to idle, or the next tick would clear again.
void tst_ZolView::clearStep()
{
    g_step = STEP_CLEAR;
    m_view->OnTimer(ID_TICK_TIMER);
    QCOMPARE(g_step, STEP_IDLE);
}

// The panel takes the focus from the log's window: what the user selected must still show, also
// under a desktop theme that greys out the selection of an inactive window.
void tst_ZolView::selectionShowsWhileTheViewIsInactive()
{
    const QPalette original = QApplication::palette();
    QPalette theme = original;
    theme.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xd0, 0xd0, 0xd0));
    QApplication::setPalette(theme);
    CZolView view;
    QApplication::setPalette(original);
    view.resize(400, 300);
    view.appendText(str("AT-ZV Version 1.0\r\n"));
    view.selectAll();
    QVERIFY(!view.isActiveWindow());
    const QImage shot = view.grab().toImage();
    const QRgb active = theme.color(QPalette::Active, QPalette::Highlight).rgb();
    int highlighted = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            highlighted += shot.pixel(x, y) == active;
    }
    QVERIFY2(highlighted > 100, qPrintable(QString::number(highlighted)));
}

void tst_ZolView::longLineWrapsAtTheViewsWidth()
{
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
    m_view->appendText(str(QByteArray("word ").repeated(60) + "\r\n"));
    const LogBlock first = m_view->document()->firstBlock();
    QVERIFY(first.layout()->lineCount() > 1);
    QVERIFY(!m_view->horizontalScrollBar()->isVisible());
}

void tst_ZolView::tabStopsFollowTheFont_data()
{
    // Liberation Mono (fonts-liberation) draws every character 0.6 em wide, so a tab stop of
    // eight average character widths is 4.8 times the font's pixel size.
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<qreal>("tabStop");
    QTest::newRow("10 px: 48 px") << 10 << 48.0;
    QTest::newRow("20 px: 96 px") << 20 << 96.0;
    QTest::newRow("30 px: 144 px") << 30 << 144.0;
}

void tst_ZolView::tabStopsFollowTheFont()
{
    QFETCH(int, pixelSize);
    QFETCH(qreal, tabStop);
    QFont known(QStringLiteral("Liberation Mono"));
    known.setPixelSize(pixelSize);
    // Qt quietly puts another family in place of a missing one, and its widths would make the
    // expected distances wrong; the reason is reported here instead.
    QVERIFY2(QFontInfo(known).family() == QStringLiteral("Liberation Mono"),
             "fonts-liberation is missing");
    // Set after another font, so the stops must follow the change.
    QFont other = known;
    // At 17 px, for the first row, the stop would be 81.6 px, so a distance left over from this
    // font cannot pass for the expected 48.
    other.setPixelSize(pixelSize + 7);
    m_view->setFont(other);
    m_view->setFont(known);
    QVERIFY2(qAbs(m_view->tabStopDistance() - tabStop) < 0.1,
             qPrintable(QString::number(m_view->tabStopDistance())));
}

void tst_ZolView::appendGoesToTheEndAndDropsTheSelection_data()
{
    // Document positions in "loaded line\r\nsecond": the end is 18.
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::newRow("selection inside the log") << 2 << 8;
    QTest::newRow("selection running to the end") << 2 << 18;
    // Here the caret is at the front of the selection and the anchor at the end of the log, so
    // going by the caret alone would append in the wrong place.
    QTest::newRow("selection from the end backwards") << 18 << 2;
    QTest::newRow("whole log selected") << 0 << 18;
    QTest::newRow("caret inside the log") << 5 << 5;
}

void tst_ZolView::appendGoesToTheEndAndDropsTheSelection()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    m_view->loadBytes("loaded line\r\nsecond");
    LogCursor cursor = m_view->textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    m_view->setTextCursor(cursor);
    m_view->appendText("OK\r\n");
    QCOMPARE(m_view->saveBytes(), QByteArray("loaded line\r\nsecondOK\r\n"));
    QVERIFY(!m_view->textCursor().hasSelection());
    QVERIFY(m_view->textCursor().atEnd());
}

void tst_ZolView::appendIsNotUndoable()
{
    m_view->loadBytes("log\r\n");
    LogCursor cursor = m_view->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_view->setTextCursor(cursor);
    QTest::keyClicks(m_view, "typed");
    QVERIFY(m_view->document()->isUndoAvailable());
    m_view->appendText("received\r\n");
    QVERIFY(!m_view->document()->isUndoAvailable());
    m_view->undo();
    QCOMPARE(m_view->saveBytes(), QByteArray("log\r\ntypedreceived\r\n"));
}

void tst_ZolView::emptyAppendStillMovesTheCaret()
{
    m_view->loadBytes("abc");
    // No bytes are added, yet the caret has to leave wherever the load put it and go to the end.
    m_view->appendText(CString());
    QVERIFY(m_view->textCursor().atEnd());
    QCOMPARE(m_view->saveBytes(), QByteArray("abc"));
}

namespace {
// Counts the paint events that reach a widget. It lives on the test's stack, so it is gone before
// cleanup() deletes the view it watches.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        // False lets the event go on to the widget, which still paints as usual.
        return false;
    }
};
} // namespace

// Busy traffic repaints the log at intervals, not at every append; the last append of a burst
// must still reach the screen, and the view must take ordinary repaints again afterwards.
void tst_ZolView::heldRepaintsAreShownWhenTrafficStops()
{
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
    QWidget* text = m_view->viewport();
    PaintCounter counter(text);
    // No events run between the two appends, so the hold cannot end between them.
    m_view->appendText("first\r\n");
    QVERIFY(!m_view->isRepaintHeld()); // after a quiet spell an append shows at once
    m_view->appendText("second\r\n");
    QVERIFY(m_view->isRepaintHeld()); // held
    const int whileHeld = counter.paints;
    QTRY_VERIFY(counter.paints > whileHeld);
    QTRY_VERIFY(!m_view->isRepaintHeld());
    QCOMPARE(m_view->saveBytes(), QByteArray("first\r\nsecond\r\n"));
    const int afterTraffic = counter.paints;
    text->update();
    QTRY_VERIFY(counter.paints > afterTraffic);
}

// Appends that come faster than the hold's interval show together, about every interval, and
// the last of them shows once they stop.
void tst_ZolView::streamingAppendsShowAtIntervals()
{
    // The caret blinks on its own time, and a blink that comes just after a showing paints
    // apart from it: only the showings are counted here.
    QStyleHints* hints = QGuiApplication::styleHints();
    const int flashTime = hints->cursorFlashTime();
    hints->setCursorFlashTime(0);
    const auto blinkAgain = qScopeGuard([=] { hints->setCursorFlashTime(flashTime); });
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
    QWidget* text = m_view->viewport();
    QTRY_VERIFY(!m_view->hasUnshownChanges());
    QTest::qWait(2 * RepaintHold::INTERVAL_MS); // a quiet spell
    PaintCounter counter(text);
    QElapsedTimer stream;
    stream.start();
    int appends = 0;
    while (stream.elapsed() < 6 * RepaintHold::INTERVAL_MS) {
        m_view->appendText("line\r\n");
        ++appends;
        QTest::qWait(10);
    }
    const qint64 streamed = stream.elapsed();
    // The first append shows at once; later showings are at least the interval, less the
    // slack that lets an append end it, apart.
    const qint64 most = 1 + streamed / (RepaintHold::INTERVAL_MS - RepaintHold::SLACK_MS);
    QVERIFY2(counter.paints <= most, qPrintable(QString("%1 paints for %2 appends in %3 ms")
                                                    .arg(counter.paints)
                                                    .arg(appends)
                                                    .arg(streamed)));
    QVERIFY(counter.paints > 0);
    QTRY_VERIFY(!m_view->hasUnshownChanges());
    QVERIFY(!m_view->isRepaintHeld());
    QCOMPARE(m_view->saveBytes().count("line\r\n"), appends);
}

void tst_ZolView::fullLogDropsOldestWholeLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<QByteArray>>("appends");
    QTest::addColumn<bool>("wholeLines");
    // Each line is 82 bytes and the division rounds down, so fewer than 82 bytes of room are left.
    const QByteArray fullOf80 = lines(LIMIT / 82, 80);
    // Each append is 13 lines of 80 bytes, 1,040 in all, so both overflow the room and make old
    // lines go.
    QTest::newRow("80-column lines, full log")
        << fullOf80 << QList<QByteArray>{lines(13, 78, 'A'), lines(13, 78, 'N')} << true;
    // The log ends up at exactly LIMIT, which is still allowed. Dropping even one 82-byte line
    // would leave LIMIT - 82 bytes, and the size check in the test asks for more than that.
    QTest::newRow("one append of exactly the room left")
        << fullOf80 << QList<QByteArray>{QByteArray(LIMIT - fullOf80.size(), 'x')} << true;
    // The old lines are 3,074 bytes each and the append is 4,110, more than the room can be, so at
    // least one line of three blocks has to go as a whole.
    QTest::newRow("long lines of several blocks")
        << lines(LIMIT / (3 * N + 2), 3 * N) << QList<QByteArray>{lines(2, 2 * N + 5, 'X')} << true;
    // The first append is 924 bytes too long and there is no line break to cut at, so the cut
    // falls inside the line and the whole-line check is off.
    QTest::newRow("data without line breaks")
        << QByteArray(LIMIT - 100, 'o') << QList<QByteArray>{QByteArray(1024, 'n'), "tail"}
        << false;
    // Lines of 40 bytes, enough of them to pass the limit on their own: all the old text goes, and
    // the oldest lines of the append with it.
    QTest::newRow("one append larger than the limit")
        << lines(10, 80) << QList<QByteArray>{lines(LIMIT / 40 + 2, 38, 'A')} << true;
    QTest::newRow("one line larger than the limit")
        << lines(10, 80) << QList<QByteArray>{QByteArray(LIMIT + 7, 'z')} << false;
}

void tst_ZolView::fullLogDropsOldestWholeLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<QByteArray>, appends);
    QFETCH(bool, wholeLines);
    m_view->loadBytes(before);
    // Everything the view was ever given, in order; what it kept must be the tail of this.
    QByteArray stream = before;
    for (const QByteArray& piece : appends) {
        m_view->appendText(str(piece));
        stream += piece;
        QVERIFY(m_view->textLength() <= LIMIT);
    }
    const QByteArray saved = m_view->saveBytes();
    // The length the view reports must still match the real text after blocks were removed.
    QCOMPARE(m_view->textLength(), saved.size());
    // What is left is the newest text, cut at the start of a line...
    QVERIFY(stream.endsWith(saved));
    const qsizetype dropped = stream.size() - saved.size();
    // The two bytes before the cut must be a line break, which means that the kept text starts
    // with a whole line.
    if (wholeLines && dropped > 0)
        QCOMPARE(stream.mid(dropped - 2, 2), QByteArray("\r\n"));
    // ...and no more was dropped than one line (or, in an unbroken line, one block) too many.
    if (dropped > 0) {
        qsizetype longestLine = 0;
        // split() takes away the LF but leaves the CR, so the 1 puts the LF back: an 80-column
        // line counts 81 + 1 = 82.
        for (const QByteArray& line : stream.split('\n'))
            longestLine = qMax(longestLine, line.size() + 1);
        // This is the lower bound: a view that dropped far more than it needed would pass the
        // checks above, but not this one.
        QVERIFY2(saved.size() > LIMIT - (wholeLines ? longestLine : N),
                 qPrintable(QString::number(saved.size())));
    }
    QVERIFY(m_view->textCursor().atEnd());
}

void tst_ZolView::clearIsOneUndoStep()
{
    const QByteArray bytes = longLineFixture();
    m_view->loadBytes(bytes);
    // The append empties the undo history, so the step found after the clear can only be the clear
    // itself.
    m_view->appendText("\r\nTX: AT\r\n");
    const QByteArray before = m_view->saveBytes();
    clearStep();
    QCOMPARE(m_view->saveBytes(), QByteArray());
    QCOMPARE(m_view->textLength(), 0);
    QVERIFY(m_view->document()->isUndoAvailable());
    m_view->undo();
    // A single undo must bring everything back, with the blocks of the long line still joined and
    // no line breaks added between them.
    QCOMPARE(m_view->saveBytes(), before);
    QCOMPARE(m_view->textLength(), before.size());
    m_view->redo();
    QCOMPARE(m_view->saveBytes(), QByteArray());
}

void tst_ZolView::modifiedFlag_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("append") << "append";
    QTest::newRow("clear") << "clear";
    QTest::newRow("undo of a clear") << "undo clear";
    QTest::newRow("typing") << "type";
}

void tst_ZolView::modifiedFlag()
{
    QFETCH(QString, action);
    m_view->loadBytes("text\r\n");
    QVERIFY(!m_view->document()->isModified());
    if (action == "undo clear") {
        clearStep();
        // The cleared log now counts as unmodified, so it is the undo itself that has to set the
        // flag again.
        m_view->document()->setModified(false);
        m_view->undo();
    } else if (action == "append") {
        m_view->appendText("more");
    } else if (action == "clear") {
        clearStep();
    } else {
        QTest::keyClicks(m_view, "x");
    }
    QVERIFY(m_view->document()->isModified());
}

void tst_ZolView::loadReplacesTextAndClearsUndo()
{
    m_view->appendText("old text\r\n");
    // Typing leaves an undo step, which the load has to discard; undo would otherwise mix the old
    // text into the new file.
    QTest::keyClicks(m_view, "typed");
    m_view->loadBytes("new\r\nfile");
    QCOMPARE(m_view->saveBytes(), QByteArray("new\r\nfile"));
    QVERIFY(!m_view->document()->isUndoAvailable());
    QVERIFY(!m_view->document()->isModified());
    // Three characters, a break of two bytes and four characters.
    QCOMPARE(m_view->textLength(), 9);
}

void tst_ZolView::copyGivesSavedBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Both are document positions. In the long line, 1029 to 1033 covers the last A, the block
    // break and two B, and the break must not reach the clipboard: "ABB".
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QByteArray>("pastedBack");
    QTest::newRow("line break as CR LF")
        << QByteArray("ab\r\ncd") << 1 << 4 << "b\r\nc" << QByteArray("ab\r\ncd");
    // Pasted text knows no lone CR or LF: each is a line break there.
    QTest::newRow("lone CR and LF as themselves")
        << QByteArray("a\rb\nc") << 0 << 5 << "a\rb\nc" << QByteArray("a\r\nb\r\nc");
    // B_START - 1 is the block break inside the long line.
    QTest::newRow("long line joined")
        << longLineFixture() << B_START - 2 << B_START + 2 << "ABB" << longLineFixture();
    QTest::newRow("bytes above 127 as Latin-1")
        << QByteArray("\xE4\xFF") << 0 << 2 << QString::fromLatin1("\xE4\xFF")
        << QByteArray("\xE4\xFF");
}

void tst_ZolView::copyGivesSavedBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, clipboard);
    QFETCH(QByteArray, pastedBack);
    m_view->loadBytes(bytes);
    LogCursor cursor = m_view->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    m_view->setTextCursor(cursor);
    m_view->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    m_view->paste();
    QCOMPARE(m_view->saveBytes(), pastedBack);
}

void tst_ZolView::cutRemovesWhatItCopies()
{
    m_view->loadBytes("one\r\ntwo\r\nthree");
    LogCursor cursor = m_view->textCursor();
    cursor.setPosition(2);
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    m_view->setTextCursor(cursor);
    m_view->cut();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("e\r\ntw"));
    QCOMPARE(m_view->saveBytes(), QByteArray("ono\r\nthree"));
    QCOMPARE(m_view->textLength(), 10);
}

void tst_ZolView::pasteTurnsTextIntoBytes_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("CR LF, LF and CR each a line break")
        << "a\r\nb\nc\rd" << QByteArray("[a\r\nb\r\nc\r\nd]");
    // Tells a CR followed by another CR, two breaks, from a CR followed by LF, which is one.
    QTest::newRow("CR CR two line breaks") << "a\r\rb" << QByteArray("[a\r\n\r\nb]");
    // The second character takes two UTF-16 units but must give a single "?", not one for each
    // half.
    QTest::newRow("outside Latin-1 becomes ?")
        << QString::fromUtf8("5\u20AC \U0001F600") << QByteArray("[5? ?]");
    QTest::newRow("Latin-1 kept byte for byte")
        << QString::fromLatin1("\xE4\xA0") << QByteArray("[\xE4\xA0]");
}

void tst_ZolView::pasteTurnsTextIntoBytes()
{
    QFETCH(QString, pasted);
    QFETCH(QByteArray, saved);
    m_view->loadBytes("[]");
    LogCursor cursor = m_view->textCursor();
    cursor.setPosition(1);
    m_view->setTextCursor(cursor);
    QGuiApplication::clipboard()->setText(pasted);
    m_view->paste();
    QCOMPARE(m_view->saveBytes(), saved);
    QCOMPARE(m_view->textLength(), saved.size());
    m_view->undo();
    QCOMPARE(m_view->saveBytes(), QByteArray("[]"));
}

void tst_ZolView::pasteStopsAtTheLimit()
{
    m_view->loadBytes(QByteArray(LIMIT - 5, 'x'));
    // Five bytes of room take "ab", the LF as a break of two bytes, and "c"; "defgh" is cut off.
    QGuiApplication::clipboard()->setText("ab\ncdefgh");
    m_view->moveCursor(QTextCursor::End);
    m_view->paste();
    QCOMPARE(m_view->textLength(), LIMIT);
    QVERIFY(m_view->saveBytes().endsWith("xab\r\nc"));
}

void tst_ZolView::typingStopsAtTheLimit_data()
{
    QTest::addColumn<qsizetype>("room");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("kept");
    // '\r' stands for Return, a line break of two characters.
    QTest::newRow("one character left: the first taken, the next refused")
        << qsizetype(1) << QByteArray("ab") << QByteArray("a");
    QTest::newRow("two left: a line break taken, then nothing")
        << qsizetype(2) << QByteArray("\rb") << QByteArray("\r\n");
    // A refused key must not block the ones after it: the break needs two bytes and is turned
    // away, but the character needs only the one that is left.
    QTest::newRow("one left: a line break refused, a character taken")
        << qsizetype(1) << QByteArray("\rb") << QByteArray("b");
    QTest::newRow("none left: nothing taken") << qsizetype(0) << QByteArray("a") << QByteArray();
}

void tst_ZolView::typingStopsAtTheLimit()
{
    QFETCH(qsizetype, room);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, kept);
    const QByteArray before(LIMIT - room, 'x');
    m_view->loadBytes(before);
    m_view->moveCursor(QTextCursor::End);
    // Keys go in one at a time, so the room is worked out afresh for each of them.
    for (const char c : typed)
        if (c == '\r')
            QTest::keyClick(m_view, Qt::Key_Return);
        else
            QTest::keyClick(m_view, c);
    // Only what follows the filler is compared; the filler itself was loaded as one unbroken line.
    QCOMPARE(m_view->saveBytes().mid(before.size()), kept);
    QCOMPARE(m_view->textLength(), before.size() + kept.size());
}

void tst_ZolView::keysOfEveryKindStopAtTheLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("room");
    QTest::addColumn<QByteArray>("kept");
    // Keys whose text QPlainTextEdit inserts although it is not printable; each is one
    // character outside Latin-1, saved as "?".
    const QList<std::pair<const char*, QString>> keys{
        {"zero-width non-joiner", QString(QChar(0x200C))},
        {"private-use character", QString(QChar(0xE000))},
        {"character outside the BMP", QString::fromUcs4(U"\U0001F600")},
    };
    // Each key gets a pair of rows, one on each side of the limit. The last one is two UTF-16
    // units but one saved byte, so one byte of room is enough for it.
    for (const auto& [name, text] : keys) {
        QTest::addRow("%s on a full log: refused", name) << text << qsizetype(0) << QByteArray();
        QTest::addRow("%s with one byte of room: taken", name)
            << text << qsizetype(1) << QByteArray("?");
    }
}

void tst_ZolView::keysOfEveryKindStopAtTheLimit()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, room);
    QFETCH(QByteArray, kept);
    const QByteArray before(LIMIT - room, 'x');
    m_view->loadBytes(before);
    m_view->moveCursor(QTextCursor::End);
    // The event is built by hand because the text it carries, not a key code, is what gets
    // inserted.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(m_view, &press);
    QCOMPARE(m_view->saveBytes().mid(before.size()), kept);
    QCOMPARE(m_view->saveBytes().size(), before.size() + kept.size());
}

void tst_ZolView::replacingASelectionStaysWithinTheLimit_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("room");
    // The log's last line is a block of 1,024 A and a continuation block of 476 B; the range
    // counts back from the end of the text (-477 to -476 is the break between the blocks).
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QByteArray>("lastLine");
    const QByteArray A(N, 'A');
    const QByteArray B(476, 'B');
    const QString key = QStringLiteral("key");
    const QString paste = QStringLiteral("paste");
    const QString inputMethod = QStringLiteral("input method");
    const QString assistive = QStringLiteral("assistive tool");
    QTest::newRow("Return over the last character of a full log") << key << "\n"
                                                                  << 0 << -1 << 0 << A + B;
    QTest::newRow("Return over the last character, one byte of room")
        << key << "\n"
        << 1 << -1 << 0 << A + B.chopped(1) + "\r\n";
    QTest::newRow("a character over the break between two blocks of a full log")
        << key << "y" << 0 << -477 << -476 << A + B;
    QTest::newRow("a character over the break, one byte of room")
        << key << "y" << 1 << -477 << -476 << A + "y" + B;
    QTest::newRow("a character outside Latin-1 over the break of a full log")
        << key << "\u20AC" << 0 << -477 << -476 << A + B;
    QTest::newRow("a character over a character of a full log")
        << key << "y" << 0 << -2 << -1 << A + B.chopped(2) + "yB";
    QTest::newRow("paste over the last character of a full log")
        << paste << "yz" << 0 << -1 << 0 << A + B.chopped(1) + "y";
    QTest::newRow("paste over the break of a full log")
        << paste << "yz" << 0 << -477 << -476 << A + B;
    QTest::newRow("input method over the last character of a full log")
        << inputMethod << "yz" << 0 << -1 << 0 << A + B.chopped(1) + "y";
    QTest::newRow("input method over the break of a full log")
        << inputMethod << "yz" << 0 << -477 << -476 << A + B;
    QTest::newRow("input method replacing the character before the caret of a full log")
        << inputMethod << "yz" << 0 << 0 << 0 << A + B.chopped(1) + "y";
    QTest::newRow("input method over a line break of a full log")
        << inputMethod << "\u00E9\u20AC\u00E9" << 0 << -1502 << -1501
        << QByteArray("\xE9?") + A + B;
    QTest::newRow("assistive tool over the last character of a full log")
        << assistive << "yz" << 0 << -1 << 0 << A + B.chopped(1) + "y";
    QTest::newRow("assistive tool over the break of a full log")
        << assistive << "yz" << 0 << -477 << -476 << A + B;
    QTest::newRow("assistive tool over the break, one byte of room")
        << assistive << "yz" << 1 << -477 << -476 << A + "y" + B;
}

// Every edit replaces a range, the selection or the caret's empty one, by what it types: the log
// may then be no longer than its limit, so that the saved file can be opened again.
void tst_ZolView::replacingASelectionStaysWithinTheLimit()
{
    QFETCH(QString, way);
    QFETCH(QString, typed);
    QFETCH(int, room);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QByteArray, lastLine);
    const QByteArray lastBefore = QByteArray(N, 'A') + QByteArray(476, 'B');
    const QByteArray front = QByteArray(LIMIT - room - lastBefore.size() - 2, 'x') + "\r\n";
    const QByteArray original = front + lastBefore;
    m_view->loadBytes(original);
    const int end = m_view->document()->characterCount() - 1;
    LogCursor cursor = m_view->textCursor();
    cursor.setPosition(end + from);
    cursor.setPosition(end + to, QTextCursor::KeepAnchor);
    m_view->setTextCursor(cursor);

    if (way == "key" && typed == "\n") {
        QTest::keyClick(m_view, Qt::Key_Return);
    } else if (way == "key") {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
        QApplication::sendEvent(m_view, &press);
    } else if (way == "paste") {
        QGuiApplication::clipboard()->setText(typed);
        m_view->paste();
    } else if (way == "assistive tool") {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(m_view);
        QVERIFY(accessible && accessible->editableTextInterface());
        accessible->editableTextInterface()->replaceText(end + from, end + to, typed);
    } else {
        // Without a selection, the commit replaces the character before the caret.
        QInputMethodEvent commit;
        commit.setCommitString(typed, from == to ? -1 : 0, from == to ? 1 : 0);
        QApplication::sendEvent(m_view, &commit);
    }
    const QByteArray expected = front.chopped(from < -1500 ? 2 : 0) + lastLine;
    QCOMPARE(m_view->saveBytes().size(), expected.size());
    QVERIFY(m_view->saveBytes() == expected);
    QCOMPARE(m_view->textLength(), expected.size());
    QVERIFY(m_view->textLength() <= LIMIT);
    // Undo and redo go between the states that were, both within the limit.
    m_view->undo();
    QVERIFY(m_view->saveBytes() == original);
    m_view->redo();
    QVERIFY(m_view->saveBytes() == expected);
}

// The log is the user's to edit; only the panel's line goes to the port.
void tst_ZolView::typedTextIsNeverTransmitted()
{
    FakeComGuard fake;
    QVERIFY(ComOpen(g_portIndex));
    m_view->setFocus();
    QTest::keyClicks(m_view, "AT+ZV Reset typed");
    QTest::keyClick(m_view, Qt::Key_Return);
    g_pendingCommand = "AT+ZV Version\r";
    g_step = STEP_RTS_OFF;
    for (int tick = 0; tick < 7; ++tick)
        m_view->OnTimer(ID_TICK_TIMER);
    QCOMPARE(fake->written(), QByteArray("AT+ZV Version\r"));
    QCOMPARE(m_view->saveBytes(), "AT+ZV Reset typed\r\nTX: AT+ZV Version\r\n");
}

void tst_ZolView::typedCharacterOutsideLatin1ShowsAsSaved()
{
    m_view->loadBytes("ab");
    m_view->moveCursor(QTextCursor::End);
    QKeyEvent euro(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\u20AC"));
    QApplication::sendEvent(m_view, &euro);
    // In a plain QPlainTextEdit, Shift+Return puts a line separator character inside the block.
    // Here it must start a new block like Return, so the first block ends at "ab?".
    QKeyEvent shiftReturn(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier, "\r");
    QApplication::sendEvent(m_view, &shiftReturn);
    QCOMPARE(m_view->document()->firstBlock().text(), QString("ab?"));
    QCOMPARE(m_view->saveBytes(), QByteArray("ab?\r\n"));
}

// The pictures come from whichever installed font has them (tools/install-deps installs one);
// without one a lone CR would be an empty box like any control byte.
void tst_ZolView::loneCrAndLfShowTheirPictures()
{
    m_view->appendText("a\rb\nc");
    const LogBlock block = m_view->document()->firstBlock();
    QCOMPARE(block.text(), QString("a") + ZolCodec::CR_PICTURE + "b" + ZolCodec::LF_PICTURE + "c");
    m_view->document()->documentLayout()->ensureLaidOut(block);
    for (const QChar picture : {ZolCodec::CR_PICTURE, ZolCodec::LF_PICTURE}) {
        const int position = int(block.text().indexOf(picture));
        const QList<QGlyphRun> runs = block.layout()->glyphRuns(position, 1);
        QCOMPARE(runs.size(), 1);
        QVERIFY2(runs.first().rawFont().supportsCharacter(picture),
                 qPrintable(runs.first().rawFont().familyName()));
    }
}

void tst_ZolView::controlCharactersShow_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("received") << "received";
    QTest::newRow("loaded") << "loaded";
    QTest::newRow("pasted") << "pasted";
}

// The log's font is unshaped for speed, and an unshaped font draws control characters with no
// width at all: the bytes would be there, saved and copied, but nobody could see them.
void tst_ZolView::controlCharactersShow()
{
    QFETCH(QString, way);
    QByteArray bytes = "[";
    for (int value = 1; value < 256; ++value)
        if (value != '\r' && value != '\n')
            bytes += char(value);
    bytes += "]";
    if (way == "received") {
        m_view->appendText(str(bytes));
    } else if (way == "loaded") {
        m_view->loadBytes(bytes);
    } else {
        QGuiApplication::clipboard()->setText(QString::fromLatin1(bytes));
        m_view->paste();
    }
    QCOMPARE(m_view->saveBytes(), bytes);
    const LogBlock block = m_view->document()->firstBlock();
    m_view->document()->documentLayout()->ensureLaidOut(block);
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < block.length() - 1; ++i) {
        const QChar c = block.text().at(i);
        // Qt lays out a form feed with no width, shaped or not.
        if (c.category() != QChar::Other_Control || c == QChar(0x0C))
            continue;
        const QTextLine line = layout->lineForTextPosition(i);
        QVERIFY(line.isValid());
        const qreal width = line.cursorToX(i + 1) - line.cursorToX(i);
        QVERIFY2(width > 0, qPrintable(QString("byte 0x%1").arg(c.unicode(), 2, 16, QChar('0'))));
    }
}

void tst_ZolView::editsKeepLongLinesWhole_data()
{
    // -1 stands for no selection; otherwise the range from anchor to position is selected before
    // the key is pressed.
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray A(N, 'A');
    const QByteArray B(N, 'B');
    const QByteArray C(10, 'C');
    const QKeySequence enter(Qt::Key_Return);
    const QKeySequence backspace(Qt::Key_Backspace);
    const QKeySequence del(Qt::Key_Delete);
    // The key falls at position 1036, after five B. It must add one real line break there and
    // leave the invisible ones on both sides out of the saved text.
    QTest::newRow("Enter inside a continuation block")
        << -1 << B_START + 5 << enter
        << "first\r\n" + A + B.left(5) + "\r\n" + B.mid(5) + C + "\r\nlast";
    // There is already a block break here, but not a line break; Enter has to make it one that is
    // saved.
    QTest::newRow("Enter at the start of a continuation block")
        << -1 << B_START << enter << "first\r\n" + A + "\r\n" + B + C + "\r\nlast";
    QTest::newRow("Backspace joins the next line to the long line")
        << -1 << LAST_START << backspace << "first\r\n" + A + B + C + "last";
    // Removing only the block break would change no saved byte and the key would seem dead, so the
    // last A goes instead.
    QTest::newRow("Backspace at a continuation start deletes the character before")
        << -1 << B_START << backspace << "first\r\n" + A.left(N - 1) + B + C + "\r\nlast";
    // The same from the other side: the caret is after the last A, and the first B is what has to
    // go.
    QTest::newRow("Delete before a continuation deletes the character after")
        << -1 << B_START - 1 << del << "first\r\n" + A + B.mid(1) + C + "\r\nlast";
    // The block that continued the line now begins it, so it must be saved after the break that
    // ends "first", not joined to that line.
    QTest::newRow("delete from a line start into a continuation block")
        << LONG_START << B_START + 5 << del << "first\r\n" + B.mid(5) + C + "\r\nlast";
    QTest::newRow("delete from a short line into a continuation block")
        << 2 << B_START + 5 << del << "fi" + B.mid(5) + C + "\r\nlast";
    // The selection ends two characters into "last", so its "st" joins what is left of the B
    // block.
    QTest::newRow("delete from a continuation block into the next line")
        << B_START + 5 << LAST_START + 2 << del << "first\r\n" + A + B.left(5) + "st";
    QTest::newRow("delete from a block start into the next line")
        << C_START << LAST_START + 2 << del << "first\r\n" + A + B + "st";
    // The range is one A, the block break and two B, so 1,023 A, the "x" and 1,022 B are left.
    QTest::newRow("type over a selection across a continuation")
        << B_START - 2 << B_START + 2 << QKeySequence(Qt::Key_X)
        << "first\r\n" + A.left(N - 1) + "x" + B.mid(2) + C + "\r\nlast";
    QTest::newRow("delete the whole long line and its break")
        << LONG_START << LAST_START << del << QByteArray("first\r\nlast");
}

void tst_ZolView::editsKeepLongLinesWhole()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QKeySequence, keys);
    QFETCH(QByteArray, expected);
    const QByteArray original = longLineFixture();
    m_view->loadBytes(original);
    LogCursor cursor = m_view->textCursor();
    cursor.setPosition(anchor < 0 ? position : anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    m_view->setTextCursor(cursor);
    QTest::keySequence(m_view, keys);
    QCOMPARE(m_view->saveBytes(), expected);
    QCOMPARE(m_view->textLength(), expected.size());
    // One undo step brings the text back as it was, long line and all; redo repeats the edit.
    m_view->undo();
    QCOMPARE(m_view->saveBytes(), original);
    QCOMPARE(m_view->textLength(), original.size());
    m_view->redo();
    QCOMPARE(m_view->saveBytes(), expected);
    // Later appends still join what belongs together.
    m_view->appendText("\r\nnext");
    QCOMPARE(m_view->saveBytes(), expected + "\r\nnext");
}

void tst_ZolView::editAfterAPreeditKeepsLongLinesWhole()
{
    // A pre-edit changes the formats of its block's layout, which is no change of the text.
    // Counted as one and left pending, it joined the next edit's, and the log took the breaks
    // of the long line inside the wider range for breaks the user had typed.
    m_view->loadBytes(longLineFixture());
    LogCursor cursor = m_view->textCursor();
    cursor.setPosition(2);
    m_view->setTextCursor(cursor);
    QInputMethodEvent preedit(QStringLiteral("x"), {});
    QApplication::sendEvent(m_view, &preedit);
    QInputMethodEvent cancel;
    QApplication::sendEvent(m_view, &cancel);
    cursor.setPosition(B_START + 2);
    cursor.setPosition(B_START + 4, QTextCursor::KeepAnchor);
    m_view->setTextCursor(cursor);
    QTest::keySequence(m_view, QKeySequence(Qt::Key_X));
    QCOMPARE(m_view->saveBytes(), "first\r\n" + QByteArray(N, 'A') + "BBx" +
                                      QByteArray(N - 4, 'B') + QByteArray(10, 'C') + "\r\nlast");
}

void tst_ZolView::zolsLineStartsWhereTheLogEnds_data()
{
    QTest::addColumn<QByteArray>("loaded");
    // Typed at the end of the log after the load, if any.
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray line("COM1 /dev/ttyUSB0 connected\r\n");
    const QByteArray A(N, 'A');
    const QKeySequence none;
    const QKeySequence backspace(Qt::Key_Backspace);
    QTest::newRow("empty log") << QByteArray() << none << line;
    QTest::newRow("a file that ends in a line break")
        << QByteArray("a\r\n") << none << "a\r\n" + line;
    QTest::newRow("a file without a final line break")
        << QByteArray("a\r\nb") << none << "a\r\nb\r\n" + line;
    // A lone CR or LF shows as a picture: the line goes on after it.
    QTest::newRow("a file that ends in a lone CR") << QByteArray("a\r") << none << "a\r\r\n" + line;
    QTest::newRow("a file that ends in a lone LF") << QByteArray("a\n") << none << "a\n\r\n" + line;
    QTest::newRow("a long line of two full blocks") << A + A << none << A + A + "\r\n" + line;
    QTest::newRow("a long line that ends in a line break") << A + "b\r\n"
                                                           << none << A + "b\r\n" + line;
    QTest::newRow("typed after the last line break")
        << QByteArray("a\r\n") << QKeySequence(Qt::Key_X) << "a\r\nx\r\n" + line;
    QTest::newRow("the last line break deleted")
        << QByteArray("a\r\nb\r\n") << backspace << "a\r\nb\r\n" + line;
    QTest::newRow("Enter after a file without a final line break")
        << QByteArray("a") << QKeySequence(Qt::Key_Return) << "a\r\n" + line;
    // The long line's last block is left empty, and still continues the line.
    QTest::newRow("the one character of a long line's last block deleted")
        << "a\r\n" + A + "b" << backspace << "a\r\n" + A + "\r\n" + line;
}

// A line of zol's own (the port's, the capture's) starts a line wherever the log ends: after a
// loaded file or the user's edits as after the module's unfinished line.
void tst_ZolView::zolsLineStartsWhereTheLogEnds()
{
    QFETCH(QByteArray, loaded);
    QFETCH(QKeySequence, keys);
    QFETCH(QByteArray, expected);
    m_view->loadBytes(loaded);
    m_view->moveCursor(QTextCursor::End);
    if (!keys.isEmpty())
        QTest::keySequence(m_view, keys);
    m_view->sequencer().appendLine("COM1 /dev/ttyUSB0 connected");
    QCOMPARE(m_view->saveBytes(), expected);
}

QTEST_MAIN(tst_ZolView)
#include "tst_zolview.moc"
