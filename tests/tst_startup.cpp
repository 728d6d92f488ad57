// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ZolSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The real zol started where it cannot show a window: no display at all, or one on which no
// server answers, and an output it cannot write. It must say so in one line and end, never
// abort in Qt; what needs no window (--help, --version, the print forms) still works.
class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noDisplayIsAClearError_data();
    void noDisplayIsAClearError();
    void answersWithoutDisplay_data();
    void answersWithoutDisplay();
    void printFailureWithoutDisplayIsReported_data();
    void printFailureWithoutDisplayIsReported();
    void incompleteCommandLineIsAUsageError_data();
    void incompleteCommandLineIsAUsageError();
    void unwritableAnswerFails_data();
    void unwritableAnswerFails();
    void tooFewDescriptorsRefuseToStart_data();
    void tooFewDescriptorsRefuseToStart();
    void refusedLogEndsBeforeAnyWindow_data();
    void refusedLogEndsBeforeAnyWindow();
    void printFormsIgnoreLog_data();
    void printFormsIgnoreLog();
    void captureOfAStartThatFailsLeavesNoNewFile_data();
    void captureOfAStartThatFailsLeavesNoNewFile();

private:
    struct Run
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
    };
    // Runs zol with arguments in an environment without any display but the variables given
    // ("NAME=value"); standard output goes to outputFile when one is named. inChild runs in
    // the new process before zol starts (to set its limits).
    Run runZol(const QStringList& arguments, const QStringList& variables,
               const QString& outputFile = QString(),
               const std::function<void()>& inChild = {}) const;
    QString unusedDisplay() const;

    // Serves as working directory, runtime folder and place for the test logs, and is deleted with
    // the test object.
    QTemporaryDir m_dir;
};

// Without the binary each run would end with status -1 and hide the real cause.
void tst_Startup::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(ZolSession::zolBinary()));
}

tst_Startup::Run tst_Startup::runZol(const QStringList& arguments, const QStringList& variables,
                                     const QString& outputFile,
                                     const std::function<void()>& inChild) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
                             "QT_QPA_PLATFORMTHEME", "CUPS_SERVER"}) {
        env.remove(name);
    }
    // A private runtime folder holds no compositor's socket; no print server answers.
    env.insert("XDG_RUNTIME_DIR", m_dir.path());
    env.insert("CUPS_SERVER", m_dir.filePath("no-cups"));
    env.insert("ZOL_COM1", m_dir.filePath("no-device"));
    for (const QString& variable : variables) {
        const qsizetype equals = variable.indexOf('=');
        env.insert(variable.left(equals), variable.mid(equals + 1));
    }
    QProcess zol;
    zol.setProcessEnvironment(env);
    zol.setWorkingDirectory(m_dir.path());
    if (!outputFile.isEmpty())
        zol.setStandardOutputFile(outputFile);
    if (inChild)
        zol.setChildProcessModifier(inChild);
    zol.start(ZolSession::zolBinary(), arguments);
    Run run;
    if (zol.waitForFinished(20000) && zol.exitStatus() == QProcess::NormalExit) {
        run.status = zol.exitCode();
    } else {
        zol.kill();
        zol.waitForFinished();
    }
    run.out = zol.readAllStandardOutput();
    run.err = zol.readAllStandardError();
    return run;
}

QString tst_Startup::unusedDisplay() const
{
    // No lock file: no X server has that number. Test X servers here count from 100 up.
    for (int number = 60100; number < 60200; ++number) {
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
    }
    return QString();
}

void tst_Startup::noDisplayIsAClearError_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("message");

    // Looked up once, so the DISPLAY value and the expected message name the same display.
    const QString x = unusedDisplay();
    const QString file = m_dir.filePath("log.zol");
    QTest::newRow("nothing set, a new log")
        << QStringList{} << QStringList{}
        << "zol: no display: DISPLAY and WAYLAND_DISPLAY are not set\n";
    QTest::newRow("nothing set, a file to show")
        << QStringList{file} << QStringList{}
        << "zol: no display: DISPLAY and WAYLAND_DISPLAY are not set\n";
    QTest::newRow("an X display where no server answers")
        << QStringList{file} << QStringList{"DISPLAY=" + x}
        << "zol: cannot connect to the X display " + x + "\n";
    QTest::newRow("a Wayland display where no compositor answers")
        << QStringList{} << QStringList{"WAYLAND_DISPLAY=wayland-zol"}
        << "zol: cannot connect to the Wayland display wayland-zol\n";
    // With no display named, the message gives wayland-0, the default name of a Wayland display.
    QTest::newRow("a Wayland session with no compositor and no display named")
        << QStringList{} << QStringList{"XDG_SESSION_TYPE=wayland"}
        << "zol: cannot connect to the Wayland display wayland-0\n";
    QTest::newRow("neither answers on a Wayland desktop")
        << QStringList{} << QStringList{"DISPLAY=" + x, "WAYLAND_DISPLAY=wayland-zol"}
        << "zol: cannot connect to the X display " + x + " or the Wayland display wayland-zol\n";
    QTest::newRow("the user's X11 platform with no server")
        << QStringList{} << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + x}
        << "zol: cannot connect to the X display " + x + "\n";
    QTest::newRow("the user's X11 platform, DISPLAY not set")
        << QStringList{} << QStringList{"QT_QPA_PLATFORM=xcb"}
        << "zol: no display: DISPLAY and WAYLAND_DISPLAY are not set\n";
}

void tst_Startup::noDisplayIsAClearError()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, variables);
    QFETCH(QString, message);
    QFile log(m_dir.filePath("log.zol"));
    // Creates an empty log, so the rows that name a file point to one that exists and cannot fail
    // for its absence.
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();

    const Run run = runZol(arguments, variables);
    QCOMPARE(run.status, 1);
    // The whole of standard error is compared, so any additional line, such as a warning from Qt,
    // fails the test too.
    QCOMPARE(QString::fromLocal8Bit(run.err), message);
    QCOMPARE(run.out, QByteArray());
}

void tst_Startup::answersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("begins");
    QTest::newRow("--help") << QStringList{"--help"} << QByteArray("Usage: zol");
    QTest::newRow("-h") << QStringList{"-h"} << QByteArray("Usage: zol");
    // The line feed is part of the expected text, so a longer version string with the same
    // beginning does not pass.
    QTest::newRow("--version") << QStringList{"--version"} << QByteArray("zol " ZOL_VERSION "\n");
}

void tst_Startup::answersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, begins);
    const Run run = runZol(arguments, {});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.startsWith(begins), run.out.constData());
    QCOMPARE(run.err, QByteArray());
}

void tst_Startup::printFailureWithoutDisplayIsReported_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString missing = m_dir.filePath("missing.zol");
    const QString file = m_dir.filePath("log.zol");
    QTest::newRow("-p, file missing")
        << QStringList{"-p", missing} << "zol: " + missing + " was not found.\n";
    // After "--" every argument is a name, also for Qt, which would take "-platform nowhere"
    // for its own option and end.
    QTest::newRow("-p, a name after -- that Qt would take for its option")
        << QStringList{"-p", "--", "-platform", "nowhere"}
        << "zol: " + m_dir.filePath("-platform") + " was not found.\n";
    // The value of --log or --port is zol's whatever it looks like; Qt would take "-platform"
    // for its option, and the argument after it for the plugin.
    QTest::newRow("-p, a --log file named like an option of Qt")
        << QStringList{"--log", "-platform", "-p", missing}
        << "zol: " + missing + " was not found.\n";
    QTest::newRow("-p, a --port device named like an option of Qt")
        << QStringList{"-p", missing, "--port", "-platform", "nowhere"}
        << "zol: " + missing + " was not found.\n";
    QTest::newRow("-p, no print server")
        << QStringList{"-p", file} << QString("zol: Could not start print job.\n");
    QTest::newRow("-pt, no such printer")
        << QStringList{"-pt", file, "no-such-queue", "driver", "port"}
        << QString("zol: Could not start print job.\n");
}

// Without a display the print forms run offscreen (tst_x11_e2e_print prints that way); what
// would be a message box is a line on standard error.
void tst_Startup::printFailureWithoutDisplayIsReported()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFile log(m_dir.filePath("log.zol"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    // The eight bytes are TX, a colon, a space, AT, CR and LF. The log has content, so there is
    // something to print.
    QVERIFY(log.write("TX: AT\r\n") == 8);
    log.close();

    const Run run = runZol(arguments, {});
    QCOMPARE(QString::fromLocal8Bit(run.err), message);
    QCOMPARE(run.status, 1);
}

void tst_Startup::incompleteCommandLineIsAUsageError_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("reason"); // the first line on standard error
    const QString file = m_dir.filePath("log.zol");
    const QByteArray printTo = "zol: -pt needs the file, the printer, the driver and the port";
    QTest::newRow("-p without a file") << QStringList{"-p"} << QByteArray("zol: -p needs the file");
    QTest::newRow("-pt without a file") << QStringList{"-pt"} << printTo;
    QTest::newRow("-pt with the file alone") << QStringList{"-pt", file} << printTo;
    QTest::newRow("-pt without a driver") << QStringList{"-pt", file, "queue"} << printTo;
    QTest::newRow("-pt without a port") << QStringList{"-pt", file, "queue", "driver"} << printTo;
}

// Nothing is printed and no window shown: the usage goes to standard error, status 2.
void tst_Startup::incompleteCommandLineIsAUsageError()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, reason);
    QFile log(m_dir.filePath("log.zol"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    QVERIFY(log.write("TX: AT\r\n") == 8);
    log.close();

    const Run run = runZol(arguments, {});
    QCOMPARE(run.status, 2);
    QCOMPARE(run.err.split('\n').first(), reason);
    QVERIFY2(run.err.contains("\nUsage: zol"), run.err.constData());
    QCOMPARE(run.out, QByteArray());
}

void tst_Startup::unwritableAnswerFails_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("fileSizeLimit"); // bytes, 0 for none
    QTest::addColumn<QByteArray>("message");
    const QByteArray full("zol: cannot write to standard output: No space left on device\n");
    const QByteArray tooLarge("zol: cannot write to standard output: File too large\n");
    QTest::newRow("--help on a full disk") << QStringList{"--help"} << "/dev/full" << 0 << full;
    QTest::newRow("--version on a full disk")
        << QStringList{"--version"} << "/dev/full" << 0 << full;
    // Past the limit the kernel sends SIGXFSZ, which would end zol before it could say so.
    QTest::newRow("--help past the file-size limit")
        << QStringList{"--help"} << "answer.txt" << 64 << tooLarge;
}

void tst_Startup::unwritableAnswerFails()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(int, fileSizeLimit);
    QFETCH(QByteArray, message);
    const auto limitFileSize = [fileSizeLimit] {
        const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
        if (fileSizeLimit > 0)
            ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    const QString file = output.startsWith('/') ? output : m_dir.filePath(output);
    const Run run = runZol(arguments, {}, file, limitFileSize);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, message);
}

void tst_Startup::tooFewDescriptorsRefuseToStart_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("inherited"); // descriptors open from 3 up when zol starts
    QTest::addColumn<bool>("refused");
    QTest::newRow("ulimit -n 12") << 12 << 0 << true;
    QTest::newRow("ulimit -n 30") << 30 << 0 << true;
    QTest::newRow("ulimit -n 64, 40 of them inherited") << 64 << 40 << true;
    // These start, and end only for want of a display.
    QTest::newRow("ulimit -n 64") << 64 << 0 << false;
    QTest::newRow("ulimit -n 128, 40 of them inherited") << 128 << 40 << false;
}

// Short of descriptors, Qt's X code waits for good: the window never shows and SIGTERM is
// never taken up. zol says so at once instead.
void tst_Startup::tooFewDescriptorsRefuseToStart()
{
    QFETCH(int, limit);
    QFETCH(int, inherited);
    QFETCH(bool, refused);
    const auto limitDescriptors = [limit, inherited] {
        const int null = ::open("/dev/null", O_RDONLY); // not closed at exec
        for (int fd = 3; fd < 3 + inherited; ++fd) {
            if (fd != null)
                ::dup2(null, fd);
        }
        if (null >= 3 + inherited)
            ::close(null);
        const rlimit files{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_NOFILE, &files);
    };
    const Run run = runZol({}, {"DISPLAY=" + unusedDisplay()}, QString(), limitDescriptors);

    QCOMPARE(run.status, 1);
    const QString said = QString::fromLocal8Bit(run.err);
    const QRegularExpression refusal(
        "^zol: too few file descriptors: \\d+ free, 32 needed \\(see ulimit -n\\)\n$");
    QVERIFY2(refusal.match(said).hasMatch() == refused, qPrintable(said));
    if (!refused)
        QVERIFY2(said.startsWith("zol: cannot connect to the X display"), qPrintable(said));
}

void tst_Startup::refusedLogEndsBeforeAnyWindow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << "folder"
                              << "is a folder, not a file";
    QTest::newRow("a FIFO, never waited on") << "fifo"
                                             << "is a FIFO, not a regular file";
    QTest::newRow("a device node") << "device"
                                   << "is a device, not a regular file";
    QTest::newRow("a FIFO behind a symbolic link") << "fifo link"
                                                   << "is a FIFO, not a regular file";
    QTest::newRow("a file in a folder that is not there") << "missing folder"
                                                          << "No such file or directory";
}

// The --log file is refused in one line on standard error before zol looks for a display:
// here, where there is none, that line comes instead of the display's.
void tst_Startup::refusedLogEndsBeforeAnyWindow()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath("capture");
    if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    else if (kind.startsWith("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "device")
        path = "/dev/null";
    else
        path = dir.filePath("nowhere/capture.zol");
    if (kind == "fifo link") {
        QVERIFY(QFile::link(path, dir.filePath("link.zol")));
        path = dir.filePath("link.zol");
    }

    const Run run = runZol({"--log", path}, {});
    QCOMPARE(run.status, 1);
    QCOMPARE(QString::fromLocal8Bit(run.err), "zol: --log " + path + ": " + reason + "\n");
    QCOMPARE(run.out, QByteArray());
}

void tst_Startup::printFormsIgnoreLog_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QString missing = m_dir.filePath("missing.zol");
    QTest::newRow("-p") << QStringList{"-p", missing};
    QTest::newRow("-pt") << QStringList{"-pt", missing, "queue", "driver", "port"};
}

// A print opens no port, so --log, even with a file that would be refused, changes nothing.
void tst_Startup::printFormsIgnoreLog()
{
    QFETCH(QStringList, arguments);
    const Run without = runZol(arguments, {});
    const Run with = runZol(arguments + QStringList{"--log", m_dir.path(), "--timestamps"}, {});
    QCOMPARE(with.status, without.status);
    QCOMPARE(with.err, without.err);
    QVERIFY(with.err.startsWith("zol: " + QFile::encodeName(m_dir.filePath("missing.zol"))));
}

void tst_Startup::captureOfAStartThatFailsLeavesNoNewFile_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file before
    QTest::newRow("a new file goes again") << QByteArray();
    QTest::newRow("an empty file that was there stays") << QByteArray("");
    QTest::newRow("an earlier capture stays as it was") << QByteArray("earlier\r\n");
}

// No display to show a window on: the session never begins, and the file that --log would
// have made is not left behind.
void tst_Startup::captureOfAStartThatFailsLeavesNoNewFile()
{
    QFETCH(QByteArray, before);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("capture.zol");
    if (!before.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(before), before.size());
    }
    const Run run = runZol({"--log", path}, {});
    QCOMPARE(run.status, 1);
    QCOMPARE(QString::fromLocal8Bit(run.err),
             QString("zol: no display: DISPLAY and WAYLAND_DISPLAY are not set\n"));
    QCOMPARE(QFileInfo::exists(path), !before.isNull());
    if (!before.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
}

// The test itself runs without a display as well; only the zol processes it starts deal with one.
QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
