#include "app/CZolDoc.h"
#include "frame/CMainFrame.h"
#include "frame/LockIndicators.h"
#include "support/ActivateWindow.h"
#include "support/XkbLocks.h"

#include <QLabel>
#include <QProcess>
#include <QTest>

#include <memory>

// The key-state panes against a real X server: the lock keys are toggled from outside, as a
// user would, and the panes must follow while the program is idle.

// Counts the key events that reach any of the program's objects.
class KeyEventCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease ||
            type == QEvent::ShortcutOverride)
            ++count;
        return false;
    }
};

class TestLockPanes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void paneFollowsLock_data();
    void paneFollowsLock();
    void paneFollowsLockSetElsewhere_data();
    void paneFollowsLockSetElsewhere();

private:
    static bool Run(const QStringList& command);

    QStringList PaneTexts() const;

    std::unique_ptr<CZolDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};

void TestLockPanes::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(LockIndicators::State(), 0u);
}

void TestLockPanes::init()
{
    m_doc = std::make_unique<CZolDoc>();
    m_frame = std::make_unique<CMainFrame>(m_doc.get());
    QVERIFY(m_frame->OnCreate());
    QVERIFY(ShowAndActivate(m_frame.get()));
}

void TestLockPanes::cleanup()
{
    m_frame.reset();
    m_doc.reset();
}

bool TestLockPanes::Run(const QStringList& command)
{
    QProcess process;
    process.start(command.first(), command.mid(1));
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QStringList TestLockPanes::PaneTexts() const
{
    // Left to right: the message pane, then CAP, NUM and SCRL.
    QStringList texts;
    const QWidget* bar = m_frame->FindBar(CMainFrame::AFX_IDW_STATUS_BAR);
    const QList<QLabel*> panes = bar->findChildren<QLabel*>();
    for (int i = 1; i < panes.size(); ++i)
        texts.append(panes.at(i)->text());
    return texts;
}

void TestLockPanes::paneFollowsLock_data()
{
    QTest::addColumn<QStringList>("turnOn");
    QTest::addColumn<QStringList>("turnOff");
    QTest::addColumn<QStringList>("panesWhileOn");

    const QStringList capsKey{QStringLiteral("xdotool"), QStringLiteral("key"),
                              QStringLiteral("Caps_Lock")};
    const QStringList numKey{QStringLiteral("xdotool"), QStringLiteral("key"),
                             QStringLiteral("Num_Lock")};
    const QString scroll = QStringLiteral("Scroll Lock");
    const QString none;

    QTest::newRow("Caps Lock key shows CAP")
        << capsKey << capsKey << QStringList{QStringLiteral("CAP"), none, none};
    QTest::newRow("Num Lock key shows NUM")
        << numKey << numKey << QStringList{none, QStringLiteral("NUM"), none};
    QTest::newRow("Scroll Lock indicator shows SCRL")
        << QStringList{QStringLiteral("xset"), QStringLiteral("led"), QStringLiteral("named"),
                       scroll}
        << QStringList{QStringLiteral("xset"), QStringLiteral("-led"), QStringLiteral("named"),
                       scroll}
        << QStringList{none, none, QStringLiteral("SCRL")};
}

void TestLockPanes::paneFollowsLock()
{
    QFETCH(QStringList, turnOn);
    QFETCH(QStringList, turnOff);
    QFETCH(QStringList, panesWhileOn);
    const QStringList allOff{QString(), QString(), QString()};
    QCOMPARE(PaneTexts(), allOff);

    QVERIFY(Run(turnOn));
    QTRY_COMPARE(PaneTexts(), panesWhileOn);

    QVERIFY(Run(turnOff));
    QTRY_COMPARE(PaneTexts(), allOff);
}

void TestLockPanes::paneFollowsLockSetElsewhere_data()
{
    QTest::addColumn<int>("lock");
    QTest::addColumn<QStringList>("panesWhileOn");
    QTest::newRow("Caps Lock shows CAP")
        << int(XkbLocks::Caps) << QStringList{QStringLiteral("CAP"), QString(), QString()};
    QTest::newRow("Num Lock shows NUM")
        << int(XkbLocks::Num) << QStringList{QString(), QStringLiteral("NUM"), QString()};
}

// No key event reaches zol: only the X server's indicator report can tell it.
void TestLockPanes::paneFollowsLockSetElsewhere()
{
    QFETCH(int, lock);
    QFETCH(QStringList, panesWhileOn);
    const QStringList allOff{QString(), QString(), QString()};
    KeyEventCounter keys;
    qApp->installEventFilter(&keys);
    QCOMPARE(PaneTexts(), allOff);

    QVERIFY(XkbLocks::Set(XkbLocks::Lock(lock), true));
    QTRY_COMPARE(PaneTexts(), panesWhileOn);
    QVERIFY(XkbLocks::Set(XkbLocks::Lock(lock), false));
    QTRY_COMPARE(PaneTexts(), allOff);
    QCOMPARE(keys.count, 0);
}

QTEST_MAIN(TestLockPanes)
#include "tst_x11_lockpanes.moc"
