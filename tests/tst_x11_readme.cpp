// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ZolSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <unistd.h>

// The README's commands, each run exactly as it is written there, in the clone's top folder, so
// that none goes stale. Every indented line of the README is a command that this test knows (a
// new one fails until it is added here), and every command known here stands in the README.
//
// What needs root on a user's machine runs here without touching this one: sudo and su are
// stand-ins that run the command themselves with DESTDIR pointing at a staging folder, and apt
// asks apt-get to resolve the install or removal with --simulate (tst_debpackage installs the
// package for real, in a throw-away root); adduser records its arguments. HOME is a folder of
// the test's own. The commands act on build/ as the README says, so they run only when this
// test belongs to that build (not in the sanitized build beside it).
class tst_X11Readme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCommandIsKnown();
    void manualPageCommandsAreTheReadmes();
    void commands_data();
    void commands();

private:
    struct Ran
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    struct Command
    {
        const char* text;
        const char* what;
        std::function<void(tst_X11Readme*, const Ran&)> check;
        // Started and left running (zol's window), ended by the check; no Ran then.
        bool keepsRunning = false;
    };
    static const QList<Command>& knownCommands();
    static QStringList readmeCommands();
    static QString top();
    QProcessEnvironment environment() const;
    Ran run(const QString& command);
    bool startInGroup(const QString& command);
    // Ends what startInGroup started as a user would, with SIGTERM, and waits.
    void endGroup();
    bool writeStub(const QString& name, const QByteArray& body);
    QString generatedEnvironment() const;

    QTemporaryDir m_home;
    QTemporaryDir m_stubs;
    QTemporaryDir m_stage;
    QTemporaryDir m_tmp;
    QProcess m_running;
    bool m_inTopBuild = false;
};

QString tst_X11Readme::top()
{
    return QDir::cleanPath(QStringLiteral(ZOL_TEST_SOURCE_DIR "/.."));
}

const QList<tst_X11Readme::Command>& tst_X11Readme::knownCommands()
{
    using Self = tst_X11Readme;
    static const auto succeeds = [](Self*, const Ran& ran) {
        QVERIFY2(ran.exitCode == 0, ran.out + ran.err);
    };
    static const auto aptInstalls = [](Self*, const Ran& ran) {
        QVERIFY2(ran.exitCode == 0, ran.out + ran.err);
        QVERIFY2(ran.out.contains("Inst zol (" ZOL_VERSION), ran.out);
    };
    static const auto aptRemoves = [](Self*, const Ran& ran) {
        // The install was simulated: apt knows no zol here unless this machine has one.
        const bool known = ran.exitCode == 0 && ran.out.contains("zol");
        QVERIFY2(known || ran.err.contains("Unable to locate package zol"), ran.out + ran.err);
    };
    static const auto showsPortCaption = [](Self* self, const Ran&) {
        const QString caption = ZolSession::patternFor(ZolSession::PORT_CAPTION);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         QByteArray ids;
                         return ZolSession::xdotool({"search", "--onlyvisible", "--name", caption},
                                                    &ids) &&
                                !ids.trimmed().isEmpty();
                     },
                     20000),
                 "no window with the port caption");
        self->endGroup();
    };
    static const auto environmentNames = [](const QByteArray& device) {
        return [device](Self* self, const Ran& ran) {
            QVERIFY2(ran.exitCode == 0, ran.err);
            const QStringList generated = self->generatedEnvironment().split('\n');
            QVERIFY2(generated.contains(QString::fromUtf8(device)),
                     qPrintable(generated.join(' ')));
        };
    };
    // zol-run's refusal of a device that is not there, named as named, is what the README
    // quotes (in parentheses, or after "for `--port`").
    static const auto refusesMissing = [](const QByteArray& named) {
        return [named](Self*, const Ran& ran) {
            QCOMPARE(ran.exitCode, 1);
            const QByteArray said = ran.err.split('\n').first();
            QCOMPARE(said, "zol-run: " + named + ": no such device (unplugged, or a typo?).");
            QFile readme(top() + "/README.md");
            QVERIFY(readme.open(QIODevice::ReadOnly));
            QVERIFY2(readme.readAll().simplified().contains('"' + said + '"'), said);
        };
    };
    static const QList<Command> commands{
        {"./tools/zol-package", "builds the package in build/",
         [](Self*, const Ran& ran) {
             QVERIFY2(ran.exitCode == 0, ran.out + ran.err);
             const QString package = QString::fromUtf8(ran.out).trimmed().section('\n', -1);
             QVERIFY2(QFileInfo(package).fileName().startsWith("zol_" ZOL_VERSION "_"),
                      qPrintable(package));
             QCOMPARE(QFileInfo(package).absolutePath(), top() + "/build");
         }},
        {"sudo apt install ./build/zol_*.deb", "apt installs the package", aptInstalls},
        {"sudo apt remove zol", "apt removes it", aptRemoves},
        {"su -c './tools/install-deps package'", "su installs what building and packaging need",
         succeeds},
        {"su -c 'apt install ./build/zol_*.deb'", "su and apt install the package", aptInstalls},
        {"su -c 'apt remove zol'", "su and apt remove it", aptRemoves},
        {"./tools/zol-run", "zol-run starts zol on the simulated module", showsPortCaption, true},
        {"./tools/zol-test", "zol-test is what CI runs",
         [](Self*, const Ran&) {
             // Not run here: it runs this test. CI runs it as written.
             QFile ci(top() + "/.ci/run");
             QVERIFY(ci.open(QIODevice::ReadOnly));
             QVERIFY(ci.readAll().contains("exec ./tools/zol-test\n"));
         }},
        {"ZOL_COM1=/dev/ttyUSB0 zol                  # real hardware on a USB adapter",
         "zol starts on a device that is missing", showsPortCaption, true},
        {"zol --port /dev/ttyUSB0", "zol starts on a device named for the run that is missing",
         showsPortCaption, true},
        {"ZOL_COM1=/dev/ttyUSB0 ./tools/zol-run      # the same from the source tree, building "
         "first",
         "zol-run refuses a device that is missing", refusesMissing("ZOL_COM1=/dev/ttyUSB0")},
        {"./tools/zol-run --port /dev/ttyUSB0",
         "zol-run refuses a device named for the run that is missing",
         refusesMissing("--port /dev/ttyUSB0")},
        {"sudo adduser $USER dialout", "adduser puts the user in dialout",
         [](Self* self, const Ran& ran) {
             QVERIFY2(ran.exitCode == 0, ran.err);
             QFile added(self->m_stage.filePath("adduser.args"));
             QVERIFY(added.open(QIODevice::ReadOnly));
             QCOMPARE(added.readAll(), QByteArray("zol-reader dialout\n"));
         }},
        {"mkdir -p ~/.config/environment.d", "the session's environment folder",
         [](Self* self, const Ran& ran) {
             QVERIFY2(ran.exitCode == 0, ran.err);
             QVERIFY(QFileInfo(self->m_home.filePath(".config/environment.d")).isDir());
         }},
        {"echo 'ZOL_COM1=/dev/ttyUSB0' > ~/.config/environment.d/60-zol.conf",
         "the session names the device", environmentNames("ZOL_COM1=/dev/ttyUSB0")},
        {"ls /dev/serial/by-id/", "the adapters by name",
         [](Self*, const Ran& ran) {
             const bool hasAdapters = QFileInfo::exists("/dev/serial/by-id");
             QVERIFY2(ran.exitCode == 0 || (!hasAdapters && ran.exitCode == 2), ran.err);
         }},
        {"echo 'ZOL_COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3B2C-if00-port0' "
         "> ~/.config/environment.d/60-zol.conf",
         "the session names the adapter by its own",
         environmentNames(
             "ZOL_COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3B2C-if00-port0")},
        {"./tools/zol-build", "zol-build builds everything", succeeds},
        {"sudo cmake --install build", "installs into /usr/local",
         [](Self* self, const Ran& ran) {
             QVERIFY2(ran.exitCode == 0, ran.out + ran.err);
             QVERIFY(QFileInfo(self->m_stage.filePath("usr/local/bin/zol")).isExecutable());
         }},
        {"cmake --install build --prefix ~/.local", "installs for the user alone",
         [](Self* self, const Ran& ran) {
             QVERIFY2(ran.exitCode == 0, ran.out + ran.err);
             QVERIFY(QFileInfo(self->m_home.filePath(".local/bin/zol")).isExecutable());
         }},
        {"ctest --test-dir build -R tst_x11_e2e --output-on-failure",
         "ctest finds the end-to-end tests",
         [](Self*, const Ran& ran) {
             // Run with --show-only: the suite that this test is part of runs them.
             QVERIFY2(ran.exitCode == 0, ran.out + ran.err);
             QVERIFY2(ran.out.contains("tst_x11_e2e_save"), ran.out);
         }},
        {"man -l build/man/zol.1", "man shows the page from the source tree",
         [](Self*, const Ran& ran) {
             QVERIFY2(ran.exitCode == 0 && ran.err.isEmpty(), ran.err);
             QVERIFY(ran.out.contains("ZOL_COM1"));
         }},
    };
    return commands;
}

QStringList tst_X11Readme::readmeCommands()
{
    // Indented lines after an empty line or another indented one; a line that ends in a
    // backslash goes on in the next. The table of the synopsis is zol's usage, not commands.
    QFile readme(top() + "/README.md");
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    QStringList commands;
    bool blockMayStart = true;
    QString pending;
    for (const QString& line : QString::fromUtf8(readme.readAll()).split('\n')) {
        if (line.startsWith("    ") && (blockMayStart || !pending.isNull())) {
            QString text = line.mid(4);
            if (!pending.isNull())
                text = pending + ' ' + text.trimmed();
            pending = QString();
            if (text.endsWith('\\')) {
                pending = text.chopped(1).trimmed();
                continue;
            }
            commands << text;
            continue;
        }
        blockMayStart = line.trimmed().isEmpty() || line.startsWith("    ");
    }
    return commands;
}

void tst_X11Readme::initTestCase()
{
    QVERIFY(m_home.isValid() && m_stubs.isValid() && m_stage.isValid() && m_tmp.isValid());
    const QString build = QDir(QCoreApplication::applicationDirPath() + "/..").canonicalPath();
    m_inTopBuild = build == QDir(top() + "/build").canonicalPath();
    // Stand-ins for what would change this machine.
    QVERIFY(writeStub("sudo", "export DESTDIR=\"$ZOL_README_STAGE\"\nexec \"$@\"\n"));
    QVERIFY(writeStub("su", "[ \"$1\" = -c ] || exit 1\n"
                            "export DESTDIR=\"$ZOL_README_STAGE\"\nexec sh -c \"$2\"\n"));
    QVERIFY(writeStub("apt", "exec apt-get --simulate \"$@\"\n"));
    QVERIFY(writeStub("adduser", "echo \"$@\" >> \"$ZOL_README_STAGE/adduser.args\"\n"));
    QVERIFY(QFile::link(build + "/zol", m_stubs.filePath("zol")));
}

bool tst_X11Readme::writeStub(const QString& name, const QByteArray& body)
{
    QFile stub(m_stubs.filePath(name));
    return stub.open(QIODevice::WriteOnly) && stub.write("#!/bin/sh\n" + body) > 0 &&
           stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment tst_X11Readme::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home.path());
    env.insert("USER", "zol-reader");
    env.insert("PATH", m_stubs.path() + ':' + env.value("PATH"));
    env.insert("ZOL_README_STAGE", m_stage.path());
    env.insert("TMPDIR", m_tmp.path());
    env.insert("MANPAGER", "cat");
    env.insert("MANWIDTH", "80");
    env.remove("ZOL_COM1");
    env.remove("ZOL_BUILD_DIR");
    env.remove("QT_QPA_PLATFORM");
    return env;
}

tst_X11Readme::Ran tst_X11Readme::run(const QString& command)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(top());
    process.start("/bin/sh", {"-c", command});
    Ran ran;
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        return ran;
    }
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        ran.exitCode = process.exitCode();
    return ran;
}

bool tst_X11Readme::startInGroup(const QString& command)
{
    m_running.setProcessEnvironment(environment());
    m_running.setWorkingDirectory(top());
    m_running.setProcessChannelMode(QProcess::ForwardedChannels);
    // A group of its own, so that SIGTERM reaches the script and all it started.
    m_running.setChildProcessModifier([] { ::setpgid(0, 0); });
    m_running.start("/bin/sh", {"-c", command});
    return m_running.waitForStarted(5000);
}

void tst_X11Readme::endGroup()
{
    const pid_t group = pid_t(m_running.processId());
    ::kill(-group, SIGTERM);
    if (!m_running.waitForFinished(10000)) {
        qWarning("SIGTERM did not end the command within 10 s: killed");
        ::kill(-group, SIGKILL);
        m_running.waitForFinished(5000);
        QFAIL("did not end on SIGTERM");
    }
    // Nothing of the group is left, and nothing of it in TMPDIR.
    QVERIFY(QTest::qWaitFor([group] { return ::kill(-group, 0) != 0; }, 5000));
    // (lintian, run by zol-package, leaves a folder of its own there.)
    const QStringList left =
        QDir(m_tmp.path())
            .entryList({"zol*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable("left in TMPDIR: " + left.join(", ")));
}

QString tst_X11Readme::generatedEnvironment() const
{
    // What systemd's user manager hands the session at login, from the user's files.
    QProcess generator;
    generator.setProcessEnvironment(environment());
    generator.start("/usr/lib/systemd/user-environment-generators/"
                    "30-systemd-environment-d-generator",
                    QStringList());
    generator.waitForFinished(10000);
    return QString::fromUtf8(generator.readAllStandardOutput());
}

void tst_X11Readme::everyCommandIsKnown()
{
    const QStringList readme = readmeCommands();
    QStringList known;
    for (const Command& command : knownCommands())
        known << QString::fromUtf8(command.text);
    static const QRegularExpression synopsis(
        "^zol (\\[FILE\\]|\\[--port DEVICE\\]|--log CAPTURE|-p FILE|-pt FILE|-h \\|)");
    for (const QString& command : readme) {
        if (synopsis.match(command).hasMatch()) {
            // The usage of zol, as --help begins.
            continue;
        }
        QVERIFY2(known.contains(command), qPrintable("not run by this test: " + command));
    }
    for (const QString& command : known)
        QVERIFY2(readme.contains(command), qPrintable("no longer in the README: " + command));
}

void tst_X11Readme::manualPageCommandsAreTheReadmes()
{
    // The manual page shows some of the same commands (after a "$ " prompt); each must read as
    // in the README, which this test runs, so that neither goes stale on its own.
    QProcess man;
    QProcessEnvironment env = environment();
    env.insert("MANWIDTH", "200");
    env.insert("LANG", "C.UTF-8");
    man.setProcessEnvironment(env);
    man.start("man", {"-l", QCoreApplication::applicationDirPath() + "/../man/zol.1"});
    QVERIFY(man.waitForFinished(30000));
    QCOMPARE(man.exitCode(), 0);
    QStringList shown;
    QString pending;
    for (const QString& line : QString::fromUtf8(man.readAllStandardOutput()).split('\n')) {
        QString text = line.trimmed();
        if (!pending.isNull()) {
            text = pending + ' ' + text;
            pending = QString();
        } else if (text.startsWith("$ ")) {
            text = text.mid(2);
        } else {
            continue;
        }
        if (text.endsWith('\\'))
            pending = text.chopped(1).trimmed();
        else
            shown << text;
    }
    QVERIFY2(!shown.isEmpty(), "the manual page shows no command");
    const QStringList readme = readmeCommands();
    for (const QString& command : shown)
        QVERIFY2(readme.contains(command), qPrintable("not as in the README: " + command));
}

void tst_X11Readme::commands_data()
{
    QTest::addColumn<int>("index");
    const QList<Command>& commands = knownCommands();
    for (int i = 0; i < commands.size(); ++i)
        QTest::newRow(commands[i].what) << i;
}

void tst_X11Readme::commands()
{
    QFETCH(int, index);
    if (!m_inTopBuild)
        QSKIP("the README's commands act on build/, and this test belongs to another build");
    const Command& command = knownCommands().at(index);
    const QString text = QString::fromUtf8(command.text);
    if (text.contains("/dev/ttyUSB0") && QFileInfo::exists("/dev/ttyUSB0"))
        QSKIP("this machine has a /dev/ttyUSB0, which the test must not open");
    if (command.keepsRunning) {
        QVERIFY(startInGroup(text));
        command.check(this, Ran());
        return;
    }
    const bool showOnly = text.startsWith("ctest ");
    const bool ciOnly = text == "./tools/zol-test";
    const Ran ran = ciOnly ? Ran() : run(showOnly ? text + " --show-only" : text);
    command.check(this, ran);
}

QTEST_MAIN(tst_X11Readme)
#include "tst_x11_readme.moc"
