// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ZolSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Milliseconds between looks in the window waits and the drain check, and the longest that one
// waitForFinished call blocks in stopProcess and waitForExit.
constexpr int POLL_MS = 50;

// The macro is joined to the literals at compile time, so it must expand to a string literal. The
// scripts are taken from the source tree, not from the build folder.
QString supportFile(const QString& name)
{
    return QStringLiteral(ZOL_TEST_SOURCE_DIR "/support/") + name;
}

// Runs a tool to its end while this process keeps serving its events: zol may be waiting for
// this process's clipboard meanwhile, and would not answer the accessibility bus until then.
bool runTool(const QString& program, const QStringList& arguments, QByteArray* output,
             QProcess::ProcessChannelMode errors = QProcess::SeparateChannels)
{
    // The callers' own time limits are checked only between tool runs, so one hanging tool can
    // stretch a wait past its limit by about this long.
    constexpr int timeoutMs = 20000;
    QProcess process;
    process.setProcessChannelMode(errors);
    process.start(program, arguments);
    QElapsedTimer clock;
    clock.start();
    // Each round blocks for at most 5 ms and then serves events, so a clipboard request from zol
    // is answered while the tool still runs.
    while (process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        process.waitForFinished(5);
        QCoreApplication::processEvents();
    }
    // On this path output is left as the caller passed it.
    if (process.state() != QProcess::NotRunning) {
        qWarning("%s %s did not end within %d ms: killed", qPrintable(program),
                 qPrintable(arguments.join(QLatin1Char(' '))), timeoutMs);
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    // The output is handed over even when the tool failed, so a caller that ignores the result may
    // see an empty or partial answer.
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// With --all a window must match both the process id and the name. A search that fails and one
// that finds nothing both give an empty list.
QStringList searchWindows(qint64 pid, const QString& namePattern)
{
    QByteArray output;
    const QStringList arguments{
        "search", "--all",    "--onlyvisible", "--pid", QString::number(pid),

        "--name", namePattern};
    // QProcess reports process id 0 while nothing runs, and no search is made for that.
    if (pid <= 0 || !ZolSession::xdotool(arguments, &output))
        return {};
    // The ids come one to a line. The last line break would otherwise add an empty id, which would
    // read as window 0.
    QStringList ids = QString::fromLatin1(output).split('\n', Qt::SkipEmptyParts);
    return ids;
}

} // namespace

ZolSession::ZolSession() = default;

// zol is ended first, while its device is still there, so that it does not meet a hang-up on its
// way out. The session folder goes last, because m_dir is the first member declared and so the
// last destroyed.
ZolSession::~ZolSession()
{
    stop();
    closeDevice();
}

void ZolSession::stop()
{
    stopProcess(m_zol);
}

// Asks with SIGTERM, serves events until the process ends or the time is out, and only then uses
// SIGKILL. A process that is not running counts as ended, so stop() may be called twice or before
// start().
bool ZolSession::stopProcess(QProcess& process, int timeoutMs)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    // Killed, zol would leave its settings folder in TMPDIR and its port lock to the kernel.
    process.terminate();
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        process.waitForFinished(POLL_MS);
        QCoreApplication::processEvents();
    }
    if (process.state() == QProcess::NotRunning)
        return true;
    // The warning is written before the kill, because processId() falls back to 0 once the process
    // has ended.
    qWarning("%s (pid %lld) did not end within %d ms of SIGTERM: killed with SIGKILL",
             qPrintable(QFileInfo(process.program()).fileName()), process.processId(), timeoutMs);
    process.kill();
    process.waitForFinished(5000);
    return false;
}

QString ZolSession::zolBinary()
{
    // One level above the folder of the test binary: a test in build/tests runs build/zol.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../zol");
}

bool ZolSession::startAccessibilityBus()
{
    // Its messages say why the registry did not answer.
    return runTool(QStringLiteral("/usr/bin/python3"), {supportFile("atspi-dump.py"), "--bus"},
                   nullptr, QProcess::ForwardedErrorChannel);
}

void ZolSession::pause(int ms)
{
    QTest::qWait(ms);
}

// The master is made non-blocking, so that writeDevice gets EAGAIN from a full pseudo-terminal and
// can go on serving events instead of hanging in write(). Each call makes a new pair and points
// the link at its slave.
bool ZolSession::openDevice()
{
    closeDevice();
    m_device = std::make_unique<PtyPair>(PtyPair::Start::Raw);
    if (!m_device->isOpen())
        return false;
    ::fcntl(masterFd(), F_SETFL, ::fcntl(masterFd(), F_GETFL) | O_NONBLOCK);
    return linkDevice(QString::fromLocal8Bit(m_device->slavePath()));
}

void ZolSession::closeDevice()
{
    // The slave stays open on our side until here, so that the master never reads a hang-up
    // before zol has opened it.
    m_device.reset();
}

// symlink() fails on a name that exists, so the old link must go first; for a moment there is no
// link at all. The target need not exist. A pseudo-terminal that is open stays open, and the read
// and write methods go on using its master.
bool ZolSession::linkDevice(const QString& path)
{
    removeDeviceLink();
    return ::symlink(QFile::encodeName(path).constData(),
                     QFile::encodeName(deviceLink()).constData()) == 0;
}

void ZolSession::removeDeviceLink()
{
    ::unlink(QFile::encodeName(deviceLink()).constData());
}

// True means only that the process has started; launch() is what waits for the windows. The bus
// must answer before zol starts, so a bus that does not come up fails the start.
bool ZolSession::start(const QStringList& arguments)
{
    if (!m_dir.isValid() || !startAccessibilityBus())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZOL_COM1", deviceLink());
    // Makes Qt offer its widgets on the accessibility bus without waiting for an assistive tool to
    // ask for them.
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    // An inherited platform such as offscreen would leave zol without X windows for xdotool to
    // find.
    env.remove("QT_QPA_PLATFORM");
    env.remove("QT_QPA_PLATFORMTHEME");
    // Qt's own dialogs keep a history in the user's folders: keep a test run out of them.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
        const QString folder = m_dir.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        env.insert(name, folder);
    }
    m_zol.setProcessEnvironment(env);
    m_zol.setWorkingDirectory(m_dir.path());
    // zol's output goes straight to the test's own output, so nothing of it can be read from
    // m_zol.
    m_zol.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString program = m_program.isEmpty() ? zolBinary() : m_program;
    // With a launcher, its first word is the program and the rest comes before zol's path:
    // {"setpriv", "--opt"} runs setpriv --opt, then zol's path, then the arguments.
    if (m_launcher.isEmpty())
        m_zol.start(program, arguments);
    else
        m_zol.start(m_launcher.first(), m_launcher.mid(1) << program << arguments);
    return m_zol.waitForStarted(5000);
}

bool ZolSession::launch(const QStringList& arguments)
{
    // isSymLink() is also true for a link whose target is missing, so a test that linked the
    // device to nothing keeps that link. A new pseudo-terminal is made only when there is neither
    // an open master nor a link.
    if (masterFd() < 0 && !QFileInfo(deviceLink()).isSymLink() && !openDevice())
        return false;
    if (!start(arguments))
        return false;
    // The caption comes first, as it shows that the port is open. Both ids are stored even when
    // one of the waits fails.
    m_mainWindow = waitForPortCaption();
    m_panelWindow = waitForWindow(patternFor("AT-Commands"));
    if (m_mainWindow == 0 || m_panelWindow == 0)
        return false;
    // Start-up ends with the panel active. Until the window manager has given it the focus, a
    // test's own activation of a window could be undone under it. A panel that never gets it
    // fails no launch: the test's own checks follow.
    static_cast<void>(QTest::qWaitFor([this] { return activeWindow() == m_panelWindow; }, 5000));
    return true;
}

int ZolSession::waitForExit(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // waitForFinished watches only the process; the short pause after it is what runs the event
    // loop.
    while (m_zol.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        m_zol.waitForFinished(POLL_MS);
        pause(1);
    }
    if (m_zol.state() != QProcess::NotRunning || m_zol.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_zol.exitCode();
}

// Returns all that was read, which may go on past until, or only a part when the time is out. The
// caller has to check that until is in it.
QByteArray ZolSession::readDevice(const QByteArray& until, int timeoutMs)
{
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    while (!received.contains(until) && clock.elapsed() < timeoutMs) {
        // The poll does not wait: the pause below does that while events are served. After a
        // successful read the loop goes round without a pause, so a long stream is read at full
        // speed.
        pollfd fd{masterFd(), POLLIN, 0};
        if (masterFd() >= 0 && ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
            char buffer[65536];
            const ssize_t n = ::read(masterFd(), buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, n);
                continue;
            }
        }
        pause(10);
    }
    return received;
}

bool ZolSession::writeDevice(const QByteArray& bytes, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    qsizetype done = 0;
    // write() may take only a part. If 4000 of 10000 bytes are taken, done is 4000 and the next
    // call offers the remaining 6000 from there.
    while (done < bytes.size() && clock.elapsed() < timeoutMs) {
        const ssize_t n =
            ::write(masterFd(), bytes.constData() + done, size_t(bytes.size() - done));
        // EAGAIN means that the pseudo-terminal is full until zol reads, and EINTR that a signal
        // came first; both are tried again after 5 ms. Another error, such as that of a closed
        // device, ends the write at once.
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else
            pause(5);
    }
    return done == bytes.size();
}

bool ZolSession::waitUntilDeviceDrained(int timeoutMs)
{
    // Bytes written to the master reach the slave's input queue through the kernel's deferred
    // work: the queue must stay empty for a while, not just once.
    QElapsedTimer clock;
    clock.start();
    int emptyPolls = 0;
    while (clock.elapsed() < timeoutMs) {
        // A device that is not open counts as -1 and fails the wait at once, without using up the
        // time.
        const int waiting = m_device ? m_device->slaveInputWaiting() : -1;
        if (waiting < 0)
            return false;
        // Waiting counts of 0, 0, 12, 0 give 1, 2, 0, 1: one look that finds bytes starts the
        // count afresh. Six empty looks in a row, 50 ms apart, span at least 250 ms.
        emptyPolls = waiting == 0 ? emptyPolls + 1 : 0;
        if (emptyPolls >= 6) {
            // One more poll tick of zol's, so that the last read has been appended.
            pause(100);
            return true;
        }
        pause(POLL_MS);
    }
    return false;
}

bool ZolSession::xdotool(const QStringList& arguments, QByteArray* output)
{
    return runTool(QStringLiteral("xdotool"), arguments, output);
}

bool ZolSession::run(const QStringList& command, QByteArray* output)
{
    return !command.isEmpty() && runTool(command.first(), command.mid(1), output);
}

// flock holds the lock only while the command true runs, so the check leaves no lock behind.
// Failures other than a conflict give false as well, so false alone does not prove that someone
// holds the lock.
bool ZolSession::secondProgramLocks(const QString& device)
{
    return run({"flock", "--nonblock", "--conflict-exit-code", "75", device, "true"});
}

// Anchors the name at both ends and escapes the special characters, so that only the whole name
// matches: "a.b (1)" becomes "^a\.b \(1\)$".
QString ZolSession::patternFor(const QString& exactName)
{
    // xdotool matches POSIX extended regular expressions.
    QString pattern = QStringLiteral("^");
    for (const QChar c : exactName) {
        if (QStringLiteral(".[]()*+?{}|^$\\").contains(c))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    return pattern + QLatin1Char('$');
}

// Searches at least once, even with a time limit of 0, and gives up early when zol is no longer
// running. With several matches it takes the first id that xdotool prints.
qulonglong ZolSession::waitForWindow(const QString& namePattern, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    do {
        const QStringList ids = searchWindows(pid(), namePattern);
        if (!ids.isEmpty())
            return ids.first().toULongLong();
        pause(POLL_MS);
    } while (clock.elapsed() < timeoutMs && isRunning());
    return 0;
}

qulonglong ZolSession::waitForPortCaption(int timeoutMs)
{
    return waitForWindow(patternFor(QString::fromLatin1(PORT_CAPTION)), timeoutMs);
}

bool ZolSession::waitForWindowName(qulonglong window, const QString& name, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    do {
        if (windowName(window) == name)
            return true;
        pause(POLL_MS);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

bool ZolSession::hasWindow(const QString& namePattern) const
{
    return !searchWindows(pid(), namePattern).isEmpty();
}

QString ZolSession::windowName(qulonglong window) const
{
    QByteArray output;
    // The result is not checked: when xdotool prints nothing, the name is empty. Trimming drops
    // the line break, but also spaces at either end of the name.
    xdotool({"getwindowname", QString::number(window)}, &output);
    return QString::fromUtf8(output).trimmed();
}

qulonglong ZolSession::transientFor(qulonglong window)
{
    QByteArray output;
    const QStringList arguments{"-id", QString::number(window), "WM_TRANSIENT_FOR"};
    runTool(QStringLiteral("xprop"), arguments, &output);
    // "WM_TRANSIENT_FOR(WINDOW): window id # 0x400006"
    const QString line = QString::fromLatin1(output).trimmed();
    const qsizetype hash = line.indexOf(QLatin1Char('#'));
    // Base 16 accepts the 0x prefix, so "0x400006" gives 4194310. Output without a # means that no
    // owner is set and gives 0.
    return hash < 0 ? 0 : line.mid(hash + 1).trimmed().toULongLong(nullptr, 16);
}

QString ZolSession::windowProperty(qulonglong window, const QString& property)
{
    QByteArray output;
    runTool(QStringLiteral("xprop"), {"-id", QString::number(window), property}, &output);
    const QString text = QString::fromLatin1(output).trimmed();
    // xprop says "NAME:  not found." for a property the window lacks.
    return text.endsWith(QLatin1String("not found.")) ? QString() : text;
}

qulonglong ZolSession::activeWindow()
{
    QByteArray output;
    // 0 stands for no answer and equals no real window id, so the comparisons in activate() and
    // launch() simply fail.
    return xdotool({"getactivewindow"}, &output) ? output.trimmed().toULongLong() : 0;
}

bool ZolSession::activate(qulonglong window)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!xdotool({"windowactivate", "--sync", QString::number(window)}))
            return false;
        // Leaves time for another window to take the focus, so that the check below sees the
        // settled state and not the moment after --sync.
        pause(50);
        if (activeWindow() == window)
            return true;
    }
    // A window that a modal dialog blocks never becomes active: the keys go where the window
    // manager put the focus, which is what such a test looks at.
    return true;
}

bool ZolSession::keys(qulonglong window, const QStringList& keyNames)
{
    if (!activate(window))
        return false;
    // All the keys go out in one call after a single activation, to whatever window has the focus.
    // Modifiers that are held down are released meanwhile, so that they do not change the keys.
    QStringList arguments{"key", "--clearmodifiers", "--delay", "40"};
    arguments << keyNames;
    return xdotool(arguments);
}

bool ZolSession::type(qulonglong window, const QString& text)
{
    if (!activate(window))
        return false;
    return xdotool({"type", "--delay", "15", text});
}

bool ZolSession::click(const QPoint& screenPoint, int button)
{
    // No --sync: it waits for ever when the pointer is there already. The X server carries
    // out the move before the click all the same.
    const QString x = QString::number(screenPoint.x());
    const QString y = QString::number(screenPoint.y());
    return xdotool({"mousemove", x, y, "click", QString::number(button)});
}

QList<QJsonObject> ZolSession::accessibleTree() const
{
    QByteArray output;
    QList<QJsonObject> nodes;
    // A failed dump gives an empty list, the same as a zol that shows nothing; waitUntilNoNode
    // depends on telling this from a real tree.
    if (!runTool(QStringLiteral("/usr/bin/python3"),
                 {supportFile("atspi-dump.py"), QString::number(pid())}, &output)) {
        return nodes;
    }
    // The script prints one JSON object to a line. The empty piece after the last line break does
    // not parse to an object and is dropped.
    for (const QByteArray& line : output.split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            nodes << doc.object();
    }
    return nodes;
}

QJsonObject ZolSession::waitForNode(const NodePredicate& matches, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    do {
        // Each round takes a fresh dump, so a node that is returned is a snapshot: its rectangle
        // and text do not follow later changes.
        for (const QJsonObject& node : accessibleTree()) {
            if (matches(node))
                return node;
        }
        pause(100);
    } while (clock.elapsed() < timeoutMs);
    return {};
}

QJsonObject ZolSession::waitForAccessible(const QString& role, const QString& needle,
                                          int timeoutMs) const
{
    // The captures by reference are sound because waitForNode calls the predicate only before it
    // returns. An empty needle is contained in every string, so it accepts the first node of the
    // role.
    return waitForNode(
        [&](const QJsonObject& node) {
            return (role.isEmpty() || node.value("role").toString() == role) &&
                   (node.value("name").toString().contains(needle) ||
                    node.value("text").toString().contains(needle));
        },
        timeoutMs);
}

bool ZolSession::waitUntilNoNode(const NodePredicate& matches, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    do {
        const QList<QJsonObject> tree = accessibleTree();
        // none_of is true for an empty list, so without the first test a failed dump would pass
        // for the node having gone.
        if (!tree.isEmpty() && std::none_of(tree.cbegin(), tree.cend(), matches))
            return true;
        pause(100);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

// inRun remembers that the last byte was CR or LF, so only the first of a run writes a line break:
// "a\r\r\nb\n\nc" becomes "a\r\nb\r\nc". It starts false in each call, so a stream must be passed
// whole; a run split over two calls would give two line breaks.
QByteArray ZolSession::translateReceived(const QByteArray& bytes)
{
    QByteArray text;
    bool inRun = false;
    for (const char c : bytes) {
        const bool lineEnd = c == '\r' || c == '\n';
        if (lineEnd && !inRun)
            text += "\r\n";
        else if (!lineEnd)
            text += c;
        inRun = lineEnd;
    }
    return text;
}

QByteArray ZolSession::savedForm(const QString& shownText)
{
    QString text = shownText;
    // The shown text must have bare LF line breaks; a CR LF in it would come out as CR CR LF.
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text.toLatin1();
}

bool ZolSession::isInside(const QJsonObject& node, const QJsonObject& ancestor)
{
    const QJsonArray path = node.value("path").toArray();
    const QJsonArray ancestorPath = ancestor.value("path").toArray();
    // A node must lie strictly deeper, so it is not inside itself. The path [0, 2, 1] is inside
    // [0, 2], but not inside [0, 3].
    if (path.size() <= ancestorPath.size())
        return false;
    for (qsizetype i = 0; i < ancestorPath.size(); ++i) {
        if (path.at(i) != ancestorPath.at(i))
            return false;
    }
    return true;
}

QJsonObject ZolSession::logNodeIn(const QList<QJsonObject>& tree)
{
    return nodeNamed(tree, QStringLiteral("Traffic log"));
}

QJsonObject ZolSession::nodeNamed(const QList<QJsonObject>& tree, const QString& name)
{
    for (const QJsonObject& node : tree) {
        if (node.value("name").toString() == name)
            return node;
    }
    return {};
}

QJsonObject ZolSession::nodeIn(const QList<QJsonObject>& tree, const QString& role,
                               const QString& name)
{
    for (const QJsonObject& node : tree) {
        if (node.value("role").toString() == role && node.value("name").toString() == name)
            return node;
    }
    return {};
}

QString ZolSession::logText() const
{
    const QJsonObject log = logNodeIn(accessibleTree());
    return log.isEmpty() ? QString() : log.value("text").toString();
}

QString ZolSession::waitForLogText(const QString& needle, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    QString text;
    do {
        text = logText();
        // A missing log gives a null string. Without the null test an empty needle would be found
        // in it.
        if (!text.isNull() && text.contains(needle))
            return text;
        pause(100);
    } while (clock.elapsed() < timeoutMs);
    return text;
}

QJsonObject ZolSession::commandField() const
{
    return nodeNamed(accessibleTree(), QStringLiteral("Command to send"));
}

QRect ZolSession::rectOf(const QJsonObject& node)
{
    const QJsonArray rect = node.value("rect").toArray();
    // The array holds x, y, width and height. Anything else gives a null rectangle, so check that
    // a node was found before clicking on its centre.
    if (rect.size() != 4)
        return QRect();
    return QRect(rect.at(0).toInt(), rect.at(1).toInt(), rect.at(2).toInt(), rect.at(3).toInt());
}

QPoint ZolSession::centreOf(const QJsonObject& node)
{
    // QRect counts its last pixel as inside, and the centre is rounded down: x 100 with width 50
    // covers 100 to 149 and gives 124.
    return rectOf(node).center();
}

qulonglong ZolSession::openSaveAs(qulonglong mainWindow)
{
    if (!keys(mainWindow, {"ctrl+s"}))
        return 0;
    return waitForWindow(patternFor("Save As"));
}

// Returns as soon as Yes is clicked, without waiting for the file to be written; the caller has to
// wait for that.
bool ZolSession::saveAsOverExisting(qulonglong mainWindow, const QString& path)
{
    const qulonglong dialog = openSaveAs(mainWindow);
    if (dialog == 0) {
        qWarning("saveAsOverExisting: no Save As dialog");
        return false;
    }
    // The name field has the focus when the dialog opens.
    if (!keys(dialog, {"ctrl+a"}) || !type(dialog, path) || !keys(dialog, {"Return"}))
        return false;
    // The dialog asks before it replaces a name that exists; the user agrees.
    if (waitForAccessible("label", "already exists").isEmpty()) {
        qWarning("saveAsOverExisting: no question whether to replace %s", qPrintable(path));
        return false;
    }
    const QJsonObject yes = waitForAccessible("push button", "Yes");
    return !yes.isEmpty() && click(centreOf(yes));
}

// Meant for a name that does not exist yet: the question whether to replace a file is not answered
// here, as saveAsOverExisting does.
bool ZolSession::acceptSaveAs(qulonglong dialog, qulonglong mainWindow, const QString& path)
{
    // The name field has the focus when the dialog opens.
    if (!keys(dialog, {"ctrl+a"}) || !type(dialog, path) || !keys(dialog, {"Return"}))
        return false;
    // For /tmp/a/log.txt the caption is "log.txt - zol". The file is looked for once, only after
    // the main window carries that name.
    const QString caption = QFileInfo(path).fileName() + QStringLiteral(" - zol");
    return waitForWindowName(mainWindow, caption) && QFileInfo::exists(path);
}
