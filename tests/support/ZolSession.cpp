#include "support/ZolSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString SupportFile(const QString& name)
{
    return QStringLiteral(ZOL_TEST_SOURCE_DIR "/support/") + name;
}

} // namespace

ZolSession::ZolSession() = default;

ZolSession::~ZolSession()
{
    if (m_zol.state() != QProcess::NotRunning) {
        m_zol.kill();
        m_zol.waitForFinished(5000);
    }
    closeDevice();
}

QString ZolSession::zolBinary()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../zol");
}

bool ZolSession::openDevice()
{
    closeDevice();
    if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
        return false;
    }
    termios raw{};
    ::tcgetattr(m_slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_slave, TCSANOW, &raw);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    const QByteArray link = QFile::encodeName(deviceLink());
    ::unlink(link.constData());
    return ::symlink(::ttyname(m_slave), link.constData()) == 0;
}

void ZolSession::closeDevice()
{
    // The slave stays open on our side until here, so that the master never reads a hang-up
    // before zol has opened it.
    for (int* fd : {&m_slave, &m_master}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

bool ZolSession::start(const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZOL_COM1", deviceLink());
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    env.remove("QT_QPA_PLATFORM");
    m_zol.setProcessEnvironment(env);
    m_zol.setWorkingDirectory(m_dir.path());
    m_zol.setProcessChannelMode(QProcess::ForwardedChannels);
    m_zol.start(zolBinary(), arguments);
    return m_zol.waitForStarted(5000);
}

int ZolSession::waitForExit(int timeoutMs)
{
    if (!m_zol.waitForFinished(timeoutMs) || m_zol.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return m_zol.exitCode();
}

QByteArray ZolSession::readDevice(const QByteArray& until, int timeoutMs)
{
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    while (!received.contains(until) && clock.elapsed() < timeoutMs) {
        pollfd fd{m_master, POLLIN, 0};
        if (::poll(&fd, 1, 50) > 0 && (fd.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, n);
            }
        }
    }
    return received;
}

void ZolSession::writeDevice(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (errno == EAGAIN || errno == EINTR) {
            QThread::msleep(5);
        } else {
            return;
        }
    }
}

bool ZolSession::xdotool(const QStringList& arguments, QByteArray* output)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(15000)) {
        process.kill();
        return false;
    }
    if (output) {
        *output = process.readAllStandardOutput();
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

qulonglong ZolSession::waitForWindow(const QString& namePattern, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const QString pid = QString::number(m_zol.processId());
    do {
        QByteArray output;
        if (xdotool({"search", "--onlyvisible", "--pid", pid, "--name", namePattern}, &output)) {
            const QList<QByteArray> ids = output.trimmed().split('\n');
            if (!ids.isEmpty() && !ids.first().isEmpty()) {
                return ids.first().toULongLong();
            }
        }
        QThread::msleep(50);
    } while (clock.elapsed() < timeoutMs);
    return 0;
}

QString ZolSession::windowName(qulonglong window) const
{
    QByteArray output;
    xdotool({"getwindowname", QString::number(window)}, &output);
    return QString::fromUtf8(output).trimmed();
}

bool ZolSession::keys(qulonglong window, const QStringList& keyNames)
{
    const QString id = QString::number(window);
    if (!xdotool({"windowactivate", "--sync", id})) {
        return false;
    }
    QStringList arguments{"key", "--clearmodifiers", "--delay", "40"};
    arguments << keyNames;
    return xdotool(arguments);
}

bool ZolSession::type(qulonglong window, const QString& text)
{
    if (!xdotool({"windowactivate", "--sync", QString::number(window)})) {
        return false;
    }
    return xdotool({"type", "--delay", "20", text});
}

QList<QJsonObject> ZolSession::accessibleTree() const
{
    QProcess dump;
    dump.start(QStringLiteral("/usr/bin/python3"),
               {SupportFile("atspi-dump.py"), QString::number(m_zol.processId())});
    QList<QJsonObject> nodes;
    if (!dump.waitForFinished(20000)) {
        dump.kill();
        return nodes;
    }
    for (const QByteArray& line : dump.readAllStandardOutput().split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject()) {
            nodes << doc.object();
        }
    }
    return nodes;
}

QJsonObject ZolSession::waitForAccessible(const QString& role, const QString& needle,
                                          int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    do {
        for (const QJsonObject& node : accessibleTree()) {
            if (!role.isEmpty() && node.value("role").toString() != role) {
                continue;
            }
            if (node.value("name").toString().contains(needle) ||
                node.value("text").toString().contains(needle)) {
                return node;
            }
        }
        QThread::msleep(100);
    } while (clock.elapsed() < timeoutMs);
    return {};
}

QString ZolSession::logText() const
{
    for (const QJsonObject& node : accessibleTree()) {
        if (node.value("role").toString() == "text" &&
            node.value("name").toString() == "log") {
            return node.value("text").toString();
        }
    }
    return QString();
}
