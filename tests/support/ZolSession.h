// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/PtyPair.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// One run of the real zol binary for end-to-end tests, under the X server the test runs on.
//
// The serial device is a pseudo-terminal: zol gets its slave through ZOL_COM1 (a symbolic link
// in the session's folder, so that a test can swap the device underneath), the test holds the
// master. What zol shows is read from outside: window names through xdotool, widgets and texts
// through the accessibility bus (tests/support/atspi-dump.py), files it saves, bytes it sends.
// Every wait polls and keeps this process's event loop running, so that the test can serve the
// clipboard it owns while zol pastes from it.
class ZolSession
{
public:
    using NodePredicate = std::function<bool(const QJsonObject&)>;

    static constexpr char PORT_CAPTION[] = "COM1 115,2KBaud -- TALVERIN Quellmar";

    ZolSession();
    ~ZolSession();
    ZolSession(const ZolSession&) = delete;
    ZolSession& operator=(const ZolSession&) = delete;

    static QString zolBinary();
    // Starts the accessibility bus and its registry: a Qt program that starts before them is
    // never seen on the bus.
    static bool startAccessibilityBus();
    // Runs the event loop for ms milliseconds.
    static void pause(int ms);

    // A new pseudo-terminal behind the device link (the old one, if any, is closed first).
    bool openDevice();
    // The device goes away: both sides of the pseudo-terminal are closed, so zol's side hangs up.
    void closeDevice();
    // Points the device link at path instead (a device of another kind, or nothing at all).
    bool linkDevice(const QString& path);
    void removeDeviceLink();
    QString deviceLink() const { return m_dir.filePath("ttyZOL1"); }
    QString folder() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Starts zol in the session's folder with arguments and ZOL_COM1 set to the device link.
    bool start(const QStringList& arguments = {});
    // A command that starts zol in its place, with zol's path and arguments after it (setpriv
    // with options, say); empty for none. It must exec zol, so that zol keeps its process id.
    void setLauncher(const QStringList& launcher) { m_launcher = launcher; }
    // The program to start in place of the built zol (an installed copy, say); empty for it.
    void setProgram(const QString& program) { m_program = program; }
    // Starts zol as a user meets it: a device behind the link (a new pseudo-terminal unless one
    // is open or the link names something else), then waits until the port caption and the
    // panel show.
    bool launch(const QStringList& arguments = {});
    qulonglong mainWindow() const { return m_mainWindow; }
    qulonglong panelWindow() const { return m_panelWindow; }
    qint64 pid() const { return m_zol.processId(); }
    bool isRunning() const { return m_zol.state() == QProcess::Running; }
    // Waits for zol to end; its exit code, or -1 when it is still running or crashed.
    int waitForExit(int timeoutMs = 10000);
    // Ends zol as a user's session would: SIGTERM, then waits (see stopProcess).
    void stop();
    // Ends a program with SIGTERM and waits for it, serving this process's events meanwhile;
    // SIGKILL only when it has not ended after timeoutMs, and then says so on the test's
    // output. True when SIGTERM ended it.
    static bool stopProcess(QProcess& process, int timeoutMs = 10000);

    // Bytes zol sent to the device, waiting until they contain until (or the time is out).
    QByteArray readDevice(const QByteArray& until, int timeoutMs = 5000);
    // Writes all of bytes towards zol, waiting while the pseudo-terminal is full.
    bool writeDevice(const QByteArray& bytes, int timeoutMs = 60000);
    // Waits until zol has read everything written to the device so far.
    bool waitUntilDeviceDrained(int timeoutMs = 30000);

    // The X window id of the first window of zol whose name matches the regular expression,
    // waiting for it to be mapped; 0 when none came.
    qulonglong waitForWindow(const QString& namePattern, int timeoutMs = 10000);
    // Waits for the main window to carry the port caption, which zol writes after it has
    // opened the port; the window's id, or 0.
    qulonglong waitForPortCaption(int timeoutMs = 10000);
    // Waits until window's name is exactly name.
    bool waitForWindowName(qulonglong window, const QString& name, int timeoutMs = 10000);
    // True while zol has a visible window whose name matches the pattern.
    bool hasWindow(const QString& namePattern) const;
    QString windowName(qulonglong window) const;
    // The window that window is transient for (its owner), or 0.
    static qulonglong transientFor(qulonglong window);
    // What xprop prints for one property of window ("NAME(TYPE) = ..."), empty when unset.
    static QString windowProperty(qulonglong window, const QString& property);
    // Activates window and presses xdotool key names ("ctrl+s", "Return") in it.
    bool keys(qulonglong window, const QStringList& keyNames);
    bool type(qulonglong window, const QString& text);
    // Moves the pointer to a point on the screen and clicks a button (1 left, 2 middle, 3 right).
    static bool click(const QPoint& screenPoint, int button = 1);
    static bool xdotool(const QStringList& arguments, QByteArray* output = nullptr);
    // Runs a program to its end (while serving this process's events); true on exit code 0.
    static bool run(const QStringList& command, QByteArray* output = nullptr);
    // True when another program could take the lock on device now (flock, as peers do).
    static bool secondProgramLocks(const QString& device);
    static QString patternFor(const QString& exactName);

    // The accessible widgets of zol, as atspi-dump.py prints them.
    QList<QJsonObject> accessibleTree() const;
    // Polls the tree until a node matches; returns it, or an empty object when the time is out.
    QJsonObject waitForNode(const NodePredicate& matches, int timeoutMs = 5000) const;
    // A node of role (empty: any) whose name or text contains needle.
    QJsonObject waitForAccessible(const QString& role, const QString& needle,
                                  int timeoutMs = 5000) const;
    // Polls until no node matches; false when one still does at the end.
    bool waitUntilNoNode(const NodePredicate& matches, int timeoutMs = 5000) const;
    // The log view in a tree, by its name.
    static QJsonObject logNodeIn(const QList<QJsonObject>& tree);
    // The first node of a tree with exactly that name, whatever its role, or an empty object.
    static QJsonObject nodeNamed(const QList<QJsonObject>& tree, const QString& name);
    // A node by role and exact name in a tree, or an empty object.
    static QJsonObject nodeIn(const QList<QJsonObject>& tree, const QString& role,
                              const QString& name);
    // The text of the log view, or a null string.
    QString logText() const;
    // Polls until the log's text contains needle; the text at that time (or at the end).
    QString waitForLogText(const QString& needle, int timeoutMs = 5000) const;
    // The panel's command field, by its name, or an empty object.
    QJsonObject commandField() const;
    // The centre of a node's rectangle on the screen.
    static QPoint centreOf(const QJsonObject& node);
    static QRect rectOf(const QJsonObject& node);

    // The Save As dialog after Ctrl+S in the main window, or 0 when none came.
    qulonglong openSaveAs(qulonglong mainWindow);
    // Types path into the dialog's name field and accepts; waits for the file and the caption.
    bool acceptSaveAs(qulonglong dialog, qulonglong mainWindow, const QString& path);
    // Opens Save As, types path (a name that exists) and agrees to the dialog's question whether
    // to replace it. Says on the test's output which step failed.
    bool saveAsOverExisting(qulonglong mainWindow, const QString& path);

    // What the log holds of bytes received in one stream: each run of CR and LF is one CR LF.
    static QByteArray translateReceived(const QByteArray& bytes);
    // The log's text as the accessibility bus shows it, in the saved form (CR LF line breaks).
    static QByteArray savedForm(const QString& shownText);

    // Whether node lies inside ancestor in the tree (by their paths).
    static bool isInside(const QJsonObject& node, const QJsonObject& ancestor);

private:
    static qulonglong activeWindow();
    // Activates window, again while another takes the focus back after xdotool's --sync (a
    // window that the window manager maps just then, as the panel at start-up). False only when
    // xdotool fails.
    static bool activate(qulonglong window);

    QTemporaryDir m_dir;
    QProcess m_zol;
    QStringList m_launcher;
    QString m_program;
    qulonglong m_mainWindow = 0;
    qulonglong m_panelWindow = 0;
    int masterFd() const { return m_device ? m_device->masterFd() : -1; }

    std::unique_ptr<PtyPair> m_device;
};
