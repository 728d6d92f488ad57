// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/PtyPair.h"
#include "support/ZolSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Which window system the real zol runs on, on a Wayland desktop as Debian's GNOME and KDE give
// it: weston's headless compositor with Xwayland, in a private runtime folder. Where the X server
// answers zol runs on X11 (its port caption shows on the Xwayland display); where the user named
// a platform, or no X server answers, it runs on Wayland. Either way it opens the port, reads
// what arrives, and writes nothing on standard error.
class tst_DisplayPlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void platformChosen_data();
    void platformChosen();

private:
    bool startWeston();
    QString freeDisplay() const;
    QProcessEnvironment zolEnvironment(const QString& slavePath) const;
    // The Qt platform plugin that process pid has loaded: "xcb", "wayland" or empty.
    static QString loadedPlatform(qint64 pid);
    // True while some process holds the flock that zol takes on an open port.
    static bool portLocked(const QString& path);
    bool xWindowNamed(const QString& name) const;

    QTemporaryDir m_runtime;
    QProcess m_weston;
    QString m_xDisplay;
};

namespace {

constexpr char WAYLAND_SOCKET[] = "zol-wayland";
} // namespace

void tst_DisplayPlatform::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QVERIFY2(startWeston(), qPrintable(m_runtime.path()));
}

bool tst_DisplayPlatform::startWeston()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", m_runtime.path());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    const QString log = m_runtime.filePath("weston.log");
    m_weston.setProcessEnvironment(env);
    m_weston.setStandardOutputFile(QProcess::nullDevice());
    m_weston.setStandardErrorFile(QProcess::nullDevice());
    m_weston.start("weston", {"--backend=headless-backend.so", "--xwayland",
                              QStringLiteral("--socket=%1").arg(WAYLAND_SOCKET), "--idle-time=0",
                              "--log=" + log});
    if (!m_weston.waitForStarted(5000))
        return false;
    // Weston names the Xwayland display it listens on once it is ready.
    static const QRegularExpression listening("xserver listening on display (:\\d+)");
    // Its first start on a fresh machine builds the font cache first: give it time.
    const bool ready = QTest::qWaitFor(
        [&] {
            QFile file(log);
            const auto match = file.open(QIODevice::ReadOnly)
                                   ? listening.match(QString::fromUtf8(file.readAll()))
                                   : QRegularExpressionMatch();
            m_xDisplay = match.captured(1);
            return !m_xDisplay.isEmpty() && QFile::exists(m_runtime.filePath(WAYLAND_SOCKET));
        },
        30000);
    if (!ready) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            qWarning("weston did not come up; its log:\n%s", file.readAll().constData());
    }
    return ready;
}

void tst_DisplayPlatform::cleanupTestCase()
{
    if (m_weston.state() != QProcess::NotRunning) {
        m_weston.terminate();
        if (!m_weston.waitForFinished(5000)) {
            m_weston.kill();
            m_weston.waitForFinished(5000);
        }
    }
}

QString tst_DisplayPlatform::freeDisplay() const
{
    // No lock file: no X server has that number. Test X servers here count from 100 up.
    for (int number = 60000; number < 60100; ++number) {
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
    }
    return QString();
}

QProcessEnvironment tst_DisplayPlatform::zolEnvironment(const QString& slavePath) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
                             "QT_QPA_PLATFORMTHEME"}) {
        env.remove(name);
    }
    env.insert("XDG_RUNTIME_DIR", m_runtime.path());
    env.insert("ZOL_COM1", slavePath);
    // Qt's dialogs keep a history in the user's folders: keep a test run out of them.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
        const QString folder = m_runtime.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        env.insert(name, folder);
    }
    return env;
}

QString tst_DisplayPlatform::loadedPlatform(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray mapped = maps.readAll();
    const bool xcb = mapped.contains("platforms/libqxcb.so");
    const bool wayland = mapped.contains("platforms/libqwayland-");
    if (xcb == wayland)
        return QString();
    return xcb ? "xcb" : "wayland";
}

bool tst_DisplayPlatform::portLocked(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

bool tst_DisplayPlatform::xWindowNamed(const QString& name) const
{
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_xDisplay);
    xdotool.setProcessEnvironment(env);
    xdotool.start("xdotool", {"search", "--name", "^" + QRegularExpression::escape(name) + "$"});
    return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0 &&
           !xdotool.readAllStandardOutput().trimmed().isEmpty();
}

void tst_DisplayPlatform::platformChosen_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("expected");
    // "x" stands for weston's Xwayland display, "gone" for a display no server answers on.
    QTest::newRow("Xwayland reachable: X11") << "x"
                                             << ""
                                             << "xcb";
    QTest::newRow("user asked for Wayland") << "x"
                                            << "wayland"
                                            << "wayland";
    QTest::newRow("no DISPLAY: Wayland") << ""
                                         << ""
                                         << "wayland";
    QTest::newRow("X server gone: Wayland, quietly") << "gone"
                                                     << ""
                                                     << "wayland";
}

void tst_DisplayPlatform::platformChosen()
{
    QFETCH(QString, display);
    QFETCH(QString, requested);
    QFETCH(QString, expected);
    PtyPair port;
    QVERIFY(port.isOpen());
    const QString device = QString::fromLocal8Bit(port.slavePath());

    QProcessEnvironment env = zolEnvironment(device);
    env.insert("WAYLAND_DISPLAY", WAYLAND_SOCKET);
    if (display == "x")
        env.insert("DISPLAY", m_xDisplay);
    else if (display == "gone")
        env.insert("DISPLAY", freeDisplay());
    if (!requested.isEmpty())
        env.insert("QT_QPA_PLATFORM", requested);
    QProcess zol;
    zol.setProcessEnvironment(env);
    zol.setWorkingDirectory(m_runtime.path());
    zol.start(QCoreApplication::applicationDirPath() + "/../zol", QStringList());
    QVERIFY(zol.waitForStarted(5000));
    auto stop = qScopeGuard([&] { ZolSession::stopProcess(zol); });

    // zol holds the port once it has opened it; bytes sent to it are then read.
    (void)QTest::qWaitFor([&] { return portLocked(device) || zol.state() != QProcess::Running; },
                          15000);
    QVERIFY2(portLocked(device), zol.readAllStandardError().constData());
    QVERIFY(port.writeToMaster("AT-ZV Ready\r\n"));
    // The bytes reach the queue through the kernel's deferred work: it must stay empty a while.
    QElapsedTimer emptyFor;
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (port.slaveInputWaiting() != 0)
                emptyFor.invalidate();
            else if (!emptyFor.isValid())
                emptyFor.start();
            return emptyFor.isValid() && emptyFor.elapsed() >= 300;
        },
        5000));

    QCOMPARE(loadedPlatform(zol.processId()), expected);
    if (expected == "xcb")
        QVERIFY(QTest::qWaitFor([&] { return xWindowNamed(ZolSession::PORT_CAPTION); }, 5000));
    else
        QVERIFY(!xWindowNamed(ZolSession::PORT_CAPTION));
    QCOMPARE(zol.state(), QProcess::Running);
    QCOMPARE(zol.readAllStandardError(), QByteArray());
}

QTEST_MAIN(tst_DisplayPlatform)
#include "tst_displayplatform.moc"
