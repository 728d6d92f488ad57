// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/CupsSandbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The driver file that start() looks for and addPdfQueue hands to lpadmin.
const char* const PPD = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

bool writeText(const QString& path, const QString& text)
{
    // Closed and flushed when the function returns, so cupsd finds the whole text.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

} // namespace

CupsSandbox::CupsSandbox() = default;

// Asks cupsd to end, and kills it if it has not done so after five seconds. This happens before
// the members are destroyed, so the server is gone when m_dir removes the folder that it writes
// in.
CupsSandbox::~CupsSandbox()
{
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(5000)) {
            m_cupsd.kill();
            m_cupsd.waitForFinished(2000);
        }
    }
}

QString CupsSandbox::socketPath() const
{
    return m_dir.filePath("cups.sock");
}

bool CupsSandbox::writeConfiguration()
{
    const QString root = m_dir.path();
    for (const char* sub : {"spool", "cache", "state", "log", "ppd"})
        QDir(root).mkdir(sub);
    // cupsd drops to the lp user for its filters: they must reach the spool and the output.
    ::chmod(QFile::encodeName(root).constData(), 0755);
    // Without an lp group the folders keep the owner and mode they were made with.
    if (const group* lp = ::getgrnam("lp")) {
        for (const char* sub : {"spool", "cache", "state"}) {
            const QByteArray path = QFile::encodeName(root + "/" + sub);
            // Root owns the folders and the group lp may write in them; others get nothing.
            // Changing the owner needs root, which start() checks beforehand.
            if (::chown(path.constData(), 0, lp->gr_gid) != 0 ||
                ::chmod(path.constData(), 0770) != 0) {
                m_error = QStringLiteral("cannot prepare %1").arg(QString::fromLocal8Bit(path));
                return false;
            }
        }
    }
    // No authentication and open access, so that lpadmin and cupsreject work without a password
    // prompt that no test could answer.
    const QString cupsd =
        QStringLiteral("Listen %1\nLogLevel warn\nWebInterface No\nDefaultAuthType None\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                       "  </Limit>\n</Policy>\n")
            .arg(socketPath());
    // FileDevice lets a queue print to a file: address, as addPdfQueue sets up. arg() replaces
    // every %1 with the root folder.
    const QString files = QStringLiteral("FileDevice Yes\nServerRoot %1\nRequestRoot %1/spool\n"
                                         "CacheDir %1/cache\nStateDir %1/state\n"
                                         "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                                         "PageLog %1/log/page_log\nSystemGroup root\n"
                                         "User lp\nGroup lp\n")
                              .arg(root);
    return writeText(m_dir.filePath("cupsd.conf"), cupsd) &&
           writeText(m_dir.filePath("cups-files.conf"), files);
}

// Checks what it needs before it writes or starts anything, and returns once the socket exists.
// The server has no queue then; addPdfQueue and addRefusingQueue make them.
bool CupsSandbox::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    if (::geteuid() != 0) {
        m_error = QStringLiteral("a private cupsd needs root");
        return false;
    }
    if (!QFile::exists(PPD) || !QFile::exists("/usr/sbin/cupsd")) {
        m_error = QStringLiteral("cups and its Generic PDF driver are not installed");
        return false;
    }
    if (!writeConfiguration())
        return false;
    // The command-line tools that run() starts inherit this and so reach the private server, not
    // the system's.
    qputenv("CUPS_SERVER", QFile::encodeName(socketPath()));
    m_cupsd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -f keeps cupsd in the foreground. Otherwise it would detach, and the destructor's
    // terminate() would not reach the server.
    m_cupsd.start("/usr/sbin/cupsd", {"-f", "-c", m_dir.filePath("cupsd.conf"), "-s",
                                      m_dir.filePath("cups-files.conf")});
    if (!m_cupsd.waitForStarted(5000)) {
        m_error = QStringLiteral("cupsd did not start");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // A started process is not yet a listening one, so look for the socket every 20 ms for up to
    // ten seconds.
    while (!QFile::exists(socketPath()) && clock.elapsed() < 10000)
        QThread::msleep(20);
    if (!QFile::exists(socketPath())) {
        m_error = QStringLiteral("cupsd did not open its socket");
        return false;
    }
    return true;
}

bool CupsSandbox::addPdfQueue(const QString& name, const QString& outputPath, bool makeDefault)
{
    // After -p, the option -E enables the queue and makes it accept jobs; before it, it would ask
    // for encryption instead.
    if (!run("lpadmin", {"-p", name, "-E", "-v", "file://" + outputPath, "-P", PPD}))
        return false;
    return !makeDefault || setDefaultQueue(name);
}

bool CupsSandbox::addRefusingQueue(const QString& name, const QString& outputPath, Refusal refusal)
{
    if (!addPdfQueue(name, outputPath, false))
        return false;
    // The queue was set up to accept jobs, so the refusal is added as a second step.
    if (refusal == Refusal::RejectsJobs)
        return run("cupsreject", {name});
    // The denial goes by name, so the effective user must have an entry in the user database.
    const passwd* user = ::getpwuid(::geteuid());
    if (!user) {
        m_error = QStringLiteral("this process's user has no name");
        return false;
    }
    return run("lpadmin", {"-p", name, "-u", "deny:" + QString::fromLocal8Bit(user->pw_name)});
}

bool CupsSandbox::setDefaultQueue(const QString& name)
{
    return run("lpadmin", {"-d", name});
}

bool CupsSandbox::waitUntilIdle(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QProcess lpstat;
        lpstat.start("lpstat", {"-o"});
        lpstat.waitForFinished(5000);
        // A failed lpstat prints no jobs either, so empty output counts only with exit code 0.
        if (lpstat.exitCode() == 0 && lpstat.readAllStandardOutput().trimmed().isEmpty())
            return true;
        QThread::msleep(100);
    }
    // The limit is checked between rounds, so a slow lpstat can stretch the wait beyond timeoutMs.
    m_error = QStringLiteral("jobs still pending after %1 ms").arg(timeoutMs);
    return false;
}

// Success means that the program started, ended by itself within 20 seconds and returned 0. The
// merged channels bring its error output into m_error. Success does not clear m_error, so read it
// only after a false result.
bool CupsSandbox::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error = program + ": " + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}
