#include "app/CZolDoc.h"
#include "app/ZolMessageBox.h"
#include "frame/CMainFrame.h"
#include "res/ZolResources.h"
#include "support/ActivateWindow.h"
#include "terminal/CZolView.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QToolBar>

#include <memory>

using namespace ZolResources;

// The main window under a real X server, driven with real input: the X11 key bindings of the
// text area differ from those of the offscreen platform, and only a real pointer can float the
// toolbar.
class TestX11MainFrame : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void acceleratorsWithX11Bindings_data();
    void acceleratorsWithX11Bindings();
    void floatedToolBarComesBackFloating();

private:
    static bool Run(const QStringList& arguments);
    static bool MouseTo(const QPoint& global);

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

void TestX11MainFrame::init()
{
    m_messages.clear();
    ZolMessageBox::SetRecorder([this](const QString& text) { m_messages.append(text); });
    m_doc = std::make_unique<CZolDoc>();
    m_frame = std::make_unique<CMainFrame>(m_doc.get());
    QVERIFY(m_frame->OnCreate());
    m_view = m_frame->GetView();
    m_frame->setGeometry(100, 100, 640, 400);
    QVERIFY(ShowAndActivate(m_frame.get()));
    m_view->setFocus();
    QTRY_VERIFY(m_view->hasFocus());
}

void TestX11MainFrame::cleanup()
{
    m_frame.reset();
    m_doc.reset();
    ZolMessageBox::SetRecorder({});
}

bool TestX11MainFrame::Run(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

bool TestX11MainFrame::MouseTo(const QPoint& global)
{
    return Run(
        {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

void TestX11MainFrame::acceleratorsWithX11Bindings_data()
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

void TestX11MainFrame::acceleratorsWithX11Bindings()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    QVERIFY(Run({QStringLiteral("type"), QStringLiteral("abc")}));
    QVERIFY(Run({QStringLiteral("key"), QStringLiteral("BackSpace")}));
    QTRY_COMPARE(m_view->toPlainText(), QStringLiteral("ab"));
    QVERIFY(Run({QStringLiteral("key"), QStringLiteral("shift+Left")}));
    QTRY_COMPARE(m_view->textCursor().selectedText(), QStringLiteral("b"));
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    QTRY_VERIFY(m_frame->FindAction(ID_EDIT_PASTE)->isEnabled());

    // F12 is bound to nothing: once it arrives, the key under test has done all it does, once
    // or twice, and the text is checked exactly.
    KeyArrival marker(Qt::Key_F12);
    QVERIFY(Run({QStringLiteral("key"), keys}));
    QVERIFY(Run({QStringLiteral("key"), QStringLiteral("F12")}));
    QTRY_VERIFY(marker.arrived());
    QCoreApplication::processEvents(); // what the key posted for later runs now

    QCOMPARE(m_view->toPlainText(), text);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QCOMPARE(m_messages, QStringList());
}

void TestX11MainFrame::floatedToolBarComesBackFloating()
{
    auto* bar = qobject_cast<QToolBar*>(m_frame->FindBar(CMainFrame::AFX_IDW_TOOLBAR));
    QAction* toggle = m_frame->FindAction(ID_VIEW_TOOLBAR);
    QVERIFY(bar);
    // Drag the bar by its gripper well below the window, where no dock area is.
    const QPoint grip = bar->mapToGlobal(QPoint(4, bar->height() / 2));
    QVERIFY(MouseTo(grip));
    QVERIFY(Run({QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (int step = 1; step <= 10; ++step)
        QVERIFY(MouseTo(grip + QPoint(10 * step, 60 * step)));
    QVERIFY(Run({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTRY_VERIFY(bar->isFloating());
    const QRect floatingPlace = bar->geometry();

    toggle->trigger();
    QVERIFY(bar->isHidden());
    QVERIFY(!toggle->isChecked());
    toggle->trigger();

    QTRY_VERIFY(bar->isVisible());
    QVERIFY(bar->isFloating());
    QCOMPARE(bar->geometry(), floatingPlace);
    QVERIFY(toggle->isChecked());
}

QTEST_MAIN(TestX11MainFrame)
#include "tst_x11_mainframe.moc"
