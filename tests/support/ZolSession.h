#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One run of the real zol binary for end-to-end tests, under the X server the test runs on.
//
// The serial device is a pseudo-terminal: zol gets its slave through ZOL_COM1 (a symbolic link
// in the session's folder, so that a test can swap the device underneath), the test holds the
// master. What zol shows is read from outside: window names through xdotool, widgets and texts
// through the accessibility bus (tests/support/atspi-dump.py), files it saves, bytes it sends.
class ZolSession
{
public:
    ZolSession();
    ~ZolSession();
    ZolSession(const ZolSession&) = delete;
    ZolSession& operator=(const ZolSession&) = delete;

    static QString zolBinary();

    // A new pseudo-terminal behind the device link (the old one, if any, is closed first).
    bool openDevice();
    void closeDevice();
    QString deviceLink() const { return m_dir.filePath("ttyZOL1"); }
    QString folder() const { return m_dir.path(); }

    // Starts zol in the session's folder with arguments and ZOL_COM1 set to the device link.
    bool start(const QStringList& arguments = {});
    QProcess& process() { return m_zol; }
    // Waits for zol to end; its exit code, or -1 when it is still running or crashed.
    int waitForExit(int timeoutMs = 10000);

    // Bytes zol sent to the device, waiting until they contain until (or the time is out).
    QByteArray readDevice(const QByteArray& until, int timeoutMs = 5000);
    void writeDevice(const QByteArray& bytes);

    // The X window id of the first window of zol whose name matches the regular expression,
    // waiting for it to be mapped; 0 when none came.
    qulonglong waitForWindow(const QString& namePattern, int timeoutMs = 10000);
    QString windowName(qulonglong window) const;
    // Activates window and types xdotool key names ("ctrl+s", "Return") into it.
    bool keys(qulonglong window, const QStringList& keyNames);
    bool type(qulonglong window, const QString& text);
    static bool xdotool(const QStringList& arguments, QByteArray* output = nullptr);

    // The accessible widgets of zol, as atspi-dump.py prints them.
    QList<QJsonObject> accessibleTree() const;
    // Polls the tree until a node matches role (empty: any) and has name or text containing
    // needle; returns it, or an empty object when the time is out.
    QJsonObject waitForAccessible(const QString& role, const QString& needle,
                                  int timeoutMs = 5000) const;
    // The text of the log view (role "text" inside the main window), or a null string.
    QString logText() const;

private:
    QTemporaryDir m_dir;
    QProcess m_zol;
    int m_master = -1;
    int m_slave = -1;
};
