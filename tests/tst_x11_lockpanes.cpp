// SPDX-License-Identifier: GPL-3.0-or-later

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
    // Installed on qApp, this sees events for the program's objects before they do. One key press
    // can be counted several times (ShortcutOverride, then KeyPress, for the window and again for
    // a widget), so the count tells none from some, not how many keys were pressed.
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease ||
            type == QEvent::ShortcutOverride) {
            ++count;
        }
        // False lets the event go on to its receiver, so counting changes nothing.
        return false;
    }
};

class tst_LockPanes : public QObject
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

    QStringList paneTexts() const;

    std::unique_ptr<CZolDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};

void tst_LockPanes::initTestCase()
{
    // On another platform plugin the window would not be a client of the X server that xdotool and
    // xset act on.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The lock keys toggle: with a lock already on, the first press of a row would turn it off.
    QCOMPARE(LockIndicators::state(), 0u);
}

void tst_LockPanes::init()
{
    // The frame is built on a raw pointer to the document, so the document is made first and, in
    // cleanup(), destroyed last.
    m_doc = std::make_unique<CZolDoc>();
    m_frame = std::make_unique<CMainFrame>(m_doc.get());
    QVERIFY(m_frame->OnCreate());
    QVERIFY(showAndActivate(m_frame.get()));
}

void tst_LockPanes::cleanup()
{
    m_frame.reset();
    m_doc.reset();
}

// Blocks for up to 10 s without running the test's event loop, so the panes are read with
// QTRY_COMPARE afterwards. A program that cannot be started, a timeout, a crash and a non-zero
// exit code all give false. The command must not be empty.
bool tst_LockPanes::Run(const QStringList& command)
{
    QProcess process;
    process.start(command.first(), command.mid(1));
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QStringList tst_LockPanes::paneTexts() const
{
    // Left to right: the message pane, then CAP, NUM and SCRL.
    QStringList texts;
    const QWidget* bar = m_frame->findBar(CMainFrame::AFX_IDW_STATUS_BAR);
    const QList<QLabel*> panes = bar->findChildren<QLabel*>();
    // Index 0 is the message pane, so four labels give three texts.
    for (int i = 1; i < panes.size(); ++i)
        texts.append(panes.at(i)->text());
    return texts;
}

void tst_LockPanes::paneFollowsLock_data()
{
    QTest::addColumn<QStringList>("turnOn");
    QTest::addColumn<QStringList>("turnOff");
    QTest::addColumn<QStringList>("panesWhileOn");

    // The same key press serves as turnOn and turnOff, because each press flips the lock.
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
    // Here on and off are separate commands that set the named indicator, with no key pressed.
    QTest::newRow("Scroll Lock indicator shows SCRL")
        << QStringList{QStringLiteral("xset"), QStringLiteral("led"), QStringLiteral("named"),
                       scroll}
        << QStringList{QStringLiteral("xset"), QStringLiteral("-led"), QStringLiteral("named"),
                       scroll}
        << QStringList{none, none, QStringLiteral("SCRL")};
}

void tst_LockPanes::paneFollowsLock()
{
    QFETCH(QStringList, turnOn);
    QFETCH(QStringList, turnOff);
    QFETCH(QStringList, panesWhileOn);
    const QStringList allOff{QString(), QString(), QString()};
    QCOMPARE(paneTexts(), allOff);

    QVERIFY(Run(turnOn));
    // Runs the event loop and compares again until the texts match or the time is up. For Caps
    // Lock they go from three empty texts to "CAP" and two empty ones, then back.
    QTRY_COMPARE(paneTexts(), panesWhileOn);

    QVERIFY(Run(turnOff));
    QTRY_COMPARE(paneTexts(), allOff);
}

void tst_LockPanes::paneFollowsLockSetElsewhere_data()
{
    QTest::addColumn<int>("lock");
    QTest::addColumn<QStringList>("panesWhileOn");
    QTest::newRow("Caps Lock shows CAP")
        << int(XkbLocks::Caps) << QStringList{QStringLiteral("CAP"), QString(), QString()};
    QTest::newRow("Num Lock shows NUM")
        << int(XkbLocks::Num) << QStringList{QString(), QStringLiteral("NUM"), QString()};
}

// No key event reaches zol: only the X server's indicator report can tell it.
void tst_LockPanes::paneFollowsLockSetElsewhere()
{
    QFETCH(int, lock);
    QFETCH(QStringList, panesWhileOn);
    const QStringList allOff{QString(), QString(), QString()};
    KeyEventCounter keys;
    // The filter goes with the local object: Qt drops a destroyed QObject from the filter list.
    qApp->installEventFilter(&keys);
    QCOMPARE(paneTexts(), allOff);

    QVERIFY(XkbLocks::set(XkbLocks::Lock(lock), true));
    QTRY_COMPARE(paneTexts(), panesWhileOn);
    QVERIFY(XkbLocks::set(XkbLocks::Lock(lock), false));
    QTRY_COMPARE(paneTexts(), allOff);
    // Compared last, once the waits above have delivered the events of both changes.
    QCOMPARE(keys.count, 0);
}

QTEST_MAIN(tst_LockPanes)
#include "tst_x11_lockpanes.moc"
