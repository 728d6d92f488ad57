// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CZolDoc.h"
#include "app/ZolMessageBox.h"
#include "frame/CMainFrame.h"
#include "frame/ZolToolBar.h"
#include "res/ZolResources.h"
#include "support/ActivateWindow.h"
#include "terminal/CZolView.h"
#include "terminal/LogText.h"

#include <QAction>
#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QStyleHints>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <memory>

using namespace ZolResources;

namespace {
// A window of the test's own that starts a drag as soon as it is pressed, as a file manager or
// another editor does, and keeps what the drop target answered.
class DragSource : public QWidget
{
public:
    QMimeData* (*makeData)() = nullptr; // a new drag's data, owned by the drag
    bool dropped = false;
    Qt::DropAction answer = Qt::IgnoreAction;

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* drag = new QDrag(this);
        drag->setMimeData(makeData());
        answer = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        dropped = true;
    }
};

QMimeData* textData()
{
    auto* data = new QMimeData;
    data->setText(QStringLiteral("dropped text"));
    return data;
}

QMimeData* fileData()
{
    // What a file manager offers: the file's address, and its path as text.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QStringLiteral("/etc/hostname"))});
    data->setText(QStringLiteral("/etc/hostname"));
    return data;
}
} // namespace

using MakeData = QMimeData* (*)();
Q_DECLARE_METATYPE(MakeData)

// The main window under a real X server, driven with real input: the X11 key bindings of the
// text area differ from those of the offscreen platform, and only a real pointer can float the
// toolbar, drag and drop through the X server and paste the primary selection.
class tst_X11MainFrame : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void acceleratorsWithX11Bindings_data();
    void acceleratorsWithX11Bindings();
    void floatedToolBarComesBackFloating();
    void dropOnTheLogChangesNothing_data();
    void dropOnTheLogChangesNothing();
    void selectionCannotBeDraggedInTheLog();
    void middleButtonPastesAsPasteDoes_data();
    void middleButtonPastesAsPasteDoes();

private:
    static bool run(const QStringList& arguments);
    static bool mouseTo(const QPoint& global);
    // Drags from source to target with a real pointer, while this process's events go on (the
    // drag runs in the source's own event loop); true once the source saw the drop.
    static bool dragWithPointer(DragSource& source, const QPoint& target);
    // Where on the screen the character at position lies in the log.
    QPoint logPoint(int position) const;

    std::unique_ptr<CZolDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
    CZolView* m_view = nullptr;
    QStringList m_messages;
};

namespace {
// Notes when a key reaches the program. X delivers keys in the order they were pressed and each
// is handled to its end before the next, so a key pressed after the one under test shows that
// the test key, and whatever it set off at once, is done.
class KeyArrival : public QObject
{
public:
    explicit KeyArrival(Qt::Key key) : m_key(key) { qApp->installEventFilter(this); }
    bool arrived() const { return m_arrived; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == m_key)
            m_arrived = true;
        return false;
    }

private:
    Qt::Key m_key;
    bool m_arrived = false;
};
} // namespace

void tst_X11MainFrame::init()
{
    m_messages.clear();
    ZolMessageBox::setRecorder([this](const QString& text) { m_messages.append(text); });
    m_doc = std::make_unique<CZolDoc>();
    m_frame = std::make_unique<CMainFrame>(m_doc.get());
    QVERIFY(m_frame->OnCreate());
    m_view = m_frame->getView();
    m_frame->setGeometry(100, 100, 640, 400);
    QVERIFY(showAndActivate(m_frame.get()));
    m_view->setFocus();
    QTRY_VERIFY(m_view->hasFocus());
}

void tst_X11MainFrame::cleanup()
{
    m_frame.reset();
    m_doc.reset();
    ZolMessageBox::setRecorder({});
}

bool tst_X11MainFrame::run(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

bool tst_X11MainFrame::mouseTo(const QPoint& global)
{
    return run(
        {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

void tst_X11MainFrame::acceleratorsWithX11Bindings_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clipboard");

    // The log holds "abc" typed and then "c" erased: two undo steps. The clipboard holds
    // "clip", and "b" is selected.
    QTest::newRow("Ctrl+Z undoes one step") << "ctrl+z"
                                            << "abc"
                                            << "clip";
    QTest::newRow("Alt+Backspace undoes one step") << "alt+BackSpace"
                                                   << "abc"
                                                   << "clip";
    QTest::newRow("Shift+Delete cuts") << "shift+Delete"
                                       << "a"
                                       << "b";
    QTest::newRow("Ctrl+Insert copies") << "ctrl+Insert"
                                        << "ab"
                                        << "b";
    QTest::newRow("Shift+Insert pastes once") << "shift+Insert"
                                              << "aclip"
                                              << "clip";
    QTest::newRow("Ctrl+N does nothing") << "ctrl+n"
                                         << "ab"
                                         << "clip";
    QTest::newRow("F6 does nothing") << "F6"
                                     << "ab"
                                     << "clip";
}

void tst_X11MainFrame::acceleratorsWithX11Bindings()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    QVERIFY(run({QStringLiteral("type"), QStringLiteral("abc")}));
    QVERIFY(run({QStringLiteral("key"), QStringLiteral("BackSpace")}));
    QTRY_COMPARE(m_view->toPlainText(), QStringLiteral("ab"));
    QVERIFY(run({QStringLiteral("key"), QStringLiteral("shift+Left")}));
    QTRY_COMPARE(m_view->textCursor().selectedText(), QStringLiteral("b"));
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    QTRY_VERIFY(m_frame->findAction(ID_EDIT_PASTE)->isEnabled());

    // F12 is bound to nothing: once it arrives, the key under test has done all it does, once
    // or twice, and the text is checked exactly.
    KeyArrival marker(Qt::Key_F12);
    QVERIFY(run({QStringLiteral("key"), keys}));
    QVERIFY(run({QStringLiteral("key"), QStringLiteral("F12")}));
    QTRY_VERIFY(marker.arrived());
    QCoreApplication::processEvents(); // what the key posted for later runs now

    QCOMPARE(m_view->toPlainText(), text);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QCOMPARE(m_messages, QStringList());
}

void tst_X11MainFrame::floatedToolBarComesBackFloating()
{
    auto* bar = qobject_cast<ZolToolBar*>(m_frame->findBar(CMainFrame::AFX_IDW_TOOLBAR));
    QAction* toggle = m_frame->findAction(ID_VIEW_TOOLBAR);
    QVERIFY(bar);
    // Drag the bar by its gripper well below the window, where no dock area is.
    const QPoint grip = bar->mapToGlobal(QPoint(4, bar->height() / 2));
    QVERIFY(mouseTo(grip));
    QVERIFY(run({QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (int step = 1; step <= 10; ++step)
        QVERIFY(mouseTo(grip + QPoint(10 * step, 60 * step)));
    QVERIFY(run({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QWidget* window = bar->floatingWindow();
    QTRY_VERIFY(bar->floats() && window->isVisible());
    QVERIFY(bar->isHidden());
    QVERIFY(toggle->isChecked());
    const QRect floatingPlace = window->geometry();

    toggle->trigger();
    QVERIFY(window->isHidden());
    QVERIFY(!toggle->isChecked());
    toggle->trigger();

    QTRY_VERIFY(window->isVisible());
    QVERIFY(bar->floats());
    QVERIFY(bar->isHidden());
    QCOMPARE(window->geometry(), floatingPlace);
    QVERIFY(toggle->isChecked());
}

bool tst_X11MainFrame::dragWithPointer(DragSource& source, const QPoint& target)
{
    const QPoint start = source.mapToGlobal(source.rect().center());
    const auto at = [](const QPoint& point) {
        return QStringList{"mousemove", QString::number(point.x()), QString::number(point.y()),
                           "sleep", "0.1"};
    };
    QStringList script = at(start) << "mousedown"
                                   << "1"
                                   << "sleep"
                                   << "0.3";
    for (int step = 1; step <= 8; ++step)
        script << at(start + (target - start) * step / 8);
    script << "sleep"
           << "0.3" << at(target + QPoint(2, 2)) << "sleep"
           << "0.3"
           << "mouseup"
           << "1";
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), script);
    if (!xdotool.waitForStarted(5000))
        return false;
    const bool dropped = QTest::qWaitFor([&] { return source.dropped; }, 15000);
    const bool finished =
        QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000);
    return dropped && finished;
}

QPoint tst_X11MainFrame::logPoint(int position) const
{
    LogCursor cursor(m_view->document());
    cursor.setPosition(position);
    const QRect caret = m_view->cursorRect(cursor);
    // Just right of the caret before the character: on the character itself.
    return m_view->viewport()->mapToGlobal(caret.center() + QPoint(3, 0));
}

void tst_X11MainFrame::dropOnTheLogChangesNothing_data()
{
    QTest::addColumn<MakeData>("makeData");
    QTest::newRow("text from another program") << &textData;
    QTest::newRow("a file from a file manager") << &fileData;
}

void tst_X11MainFrame::dropOnTheLogChangesNothing()
{
    QFETCH(MakeData, makeData);
    m_view->loadBytes("AT-ZV Version\r\n");
    DragSource source;
    source.makeData = makeData;
    source.setGeometry(800, 100, 120, 80);
    QVERIFY(showAndActivate(&source));

    // The same drag onto an ordinary text field lands: the drag itself works.
    QLineEdit field;
    field.setGeometry(800, 300, 200, 30);
    QVERIFY(showAndActivate(&field));
    QVERIFY(dragWithPointer(source, field.mapToGlobal(field.rect().center())));
    QVERIFY(source.answer != Qt::IgnoreAction);
    QCOMPARE(field.text(), std::unique_ptr<QMimeData>(makeData())->text());

    source.dropped = false;
    QVERIFY(dragWithPointer(source, logPoint(3)));
    QCOMPARE(source.answer, Qt::IgnoreAction);
    QCOMPARE(m_view->saveBytes(), QByteArray("AT-ZV Version\r\n"));
}

void tst_X11MainFrame::selectionCannotBeDraggedInTheLog()
{
    const QByteArray text = "alpha bravo charlie delta echo\r\n";
    m_view->loadBytes(text);
    // Double-click selects "alpha".
    QVERIFY(mouseTo(logPoint(2)));
    QVERIFY(run({"click", "--repeat", "2", "--delay", "80", "1"}));
    QTRY_COMPARE(m_view->textCursor().selectedText(), QStringLiteral("alpha"));
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 300); // no triple

    // Press inside the selection and move to "delta": a new selection, no drag.
    const int delta = int(text.indexOf("delta"));
    QVERIFY(run({"mousedown", "1"}));
    for (int step = 1; step <= 8; ++step)
        QVERIFY(mouseTo(logPoint(2) + (logPoint(delta + 2) - logPoint(2)) * step / 8));
    QVERIFY(run({"mouseup", "1"}));
    QTRY_VERIFY2(m_view->textCursor().selectedText().contains("ha bravo charlie de"),
                 qPrintable(m_view->textCursor().selectedText()));
    QCOMPARE(m_view->saveBytes(), text);
}

void tst_X11MainFrame::middleButtonPastesAsPasteDoes_data()
{
    QTest::addColumn<QByteArray>("loaded");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QByteArray>("saved"); // empty: check the limit instead

    QTest::newRow("outside Latin-1 becomes ?, line breaks as CR LF")
        << QByteArray() << QString::fromUtf8("5\u20AC \u00E9\n\U0001F600")
        << QByteArray("5? \xE9\r\n?");
    QTest::newRow("stops at the log's limit")
        << QByteArray(LogText::TEXT_LIMIT - 5, 'x') << QStringLiteral("ab\ncdefgh") << QByteArray();
}

void tst_X11MainFrame::middleButtonPastesAsPasteDoes()
{
    QFETCH(QByteArray, loaded);
    QFETCH(QString, selection);
    QFETCH(QByteArray, saved);
    QClipboard* clipboard = QGuiApplication::clipboard();
    QVERIFY(clipboard->supportsSelection());
    m_view->loadBytes(loaded);
    clipboard->setText(selection, QClipboard::Selection);
    // Where the pointer is: the end of the short text, somewhere in the long one.
    QVERIFY(
        mouseTo(m_view->viewport()->mapToGlobal(QPoint(20, m_view->viewport()->height() - 10))));
    QVERIFY(run({"click", "2"}));
    if (saved.isEmpty()) {
        QTRY_COMPARE(m_view->textLength(), LogText::TEXT_LIMIT);
        const QByteArray bytes = m_view->saveBytes();
        QVERIFY(bytes.contains("ab\r\ncx") && !bytes.contains("cd"));
    } else {
        QTRY_COMPARE(m_view->saveBytes(), saved);
    }
}

QTEST_MAIN(tst_X11MainFrame)
#include "tst_x11_mainframe.moc"
