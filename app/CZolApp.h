// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/CCommandLineInfo.h"
#include "frame/CMainFrame.h"

#include <QPointer>

#include <memory>

class CZolDoc;
class FolderOfRun;
class LogCapture;
class TerminationSignals;

// The application: start-up in a fixed order, the one document and the main window.
//
// InitInstance reads the command line and carries out its command: a new empty log, a log
// loaded from a file, or a file printed without showing the window. Any failure there is
// reported in a message box and ends the program.
class CZolApp
{
public:
    CZolApp();
    ~CZolApp();

    // The program. --help, --version and a usage error are answered before any display is
    // opened; otherwise it makes the Qt application, carries out the command line as
    // InitInstance does, and runs the event loop.
    int run(int argc, char* argv[]);

    // Start-up after the toolkit exists (tests start the program here). False when the program
    // must end at once; the exit status is then exitCode().
    bool InitInstance(const QStringList& arguments);
    int exitCode() const { return m_exitCode; }

    CMainFrame* getMainWnd() const { return m_pMainWnd; }
    CZolDoc* getDocument() const { return m_document.get(); }
    // Closes the main window, forgets the document, lets go of what zol holds (releaseHeld)
    // and then gives the termination signals their default action back (tests and the end of
    // run).
    void exitInstance();
    // From here on SIGTERM, SIGHUP, SIGINT and SIGQUIT close the program as Exit does (run
    // does this before its event loop starts); one that comes while it closes is held.
    void installTerminationSignals();
    // Closes the main window as Exit does, nothing asked; a modal dialog still open is
    // cancelled first.
    void closeAsExit();
    // Lets go of what zol holds beyond its windows: the port (exclusive mode cleared, DTR
    // dropped, closed) and the folder of this run. Any number of times, and from exit() called
    // where no window closes and no local object is destroyed: Qt ends the program with
    // exit(1) when the connection to the display breaks.
    void releaseHeld();

private:
    // Creates the document and the window, then opens, prints or starts empty as the command
    // line says. False when the program must end (after a print, or a reported failure).
    bool ProcessShellCommand(const CCommandLineInfo& info);
    // Fewer free file descriptors than zol needs: said in one line on standard error (false).
    bool hasDescriptorRoom();
    // The temporary folder of this run, before QApplication: Qt's file dialog keeps its
    // history there instead of in the user's settings, and Qt its runtime folder when the
    // session names none.
    void makeFolderOfRun();
    // Makes exit() run releaseHeld, once for the process.
    static void releaseHeldAtExit();
    // --help, --version or a usage error: answered on the terminal. True when handled.
    bool answersWithoutWindow(const CCommandLineInfo& info);
    // Picks the window system before QApplication exists. With none to reach, a print goes on
    // offscreen; anything else is refused with a line on standard error (false).
    bool chooseWindowSystem(const CCommandLineInfo& info);
    // Writes text to standard output; false, said on standard error, when it did not all go.
    static bool printAnswer(const QByteArray& text);
    // Opens the file of --log, before any window; false, said on standard error, when it is
    // refused.
    bool startCapture(const CCommandLineInfo& info);
    // The log's appends go to the capture from here on; a failure of it is told in the log and
    // the message pane.
    void connectCapture();
    void onCaptureStopped(const QString& reason);
    // Writes what the capture holds, flushes it to the disk and closes it.
    void stopCapture();
    // zol did not start after all: the capture goes, and so does a file it made, still empty.
    void discardCapture();
    bool createDocumentAndFrame();
    bool openOrPrint(const CCommandLineInfo& info);
    void showMainWindow();
    // Closes the main window once the event loop at dialogLoopLevel has returned.
    void closeOutsideLoop(int dialogLoopLevel);
    // Rejects the active modal dialog, if there is one; true when there was.
    static bool cancelModalDialog();

    std::unique_ptr<TerminationSignals> m_signals;
    std::unique_ptr<FolderOfRun> m_folderOfRun;
    std::unique_ptr<LogCapture> m_capture;
    // Whether the user has heard of the capture's failure.
    bool m_captureFailureTold = false;
    std::unique_ptr<CZolDoc> m_document;
    QPointer<CMainFrame> m_pMainWnd;
    int m_exitCode = 0;
};

extern CZolApp theApp;
