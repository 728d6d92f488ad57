#pragma once

#include "app/CCommandLineInfo.h"
#include "frame/CMainFrame.h"

#include <QPointer>

#include <memory>

class CZolDoc;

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

    // The program: makes the Qt application, runs InitInstance and the event loop.
    int Run(int argc, char* argv[]);

    // Start-up after the toolkit exists. False when the program must end at once; the exit
    // status is then ExitCode().
    bool InitInstance(const QStringList& arguments);
    int ExitCode() const { return m_exitCode; }

    CMainFrame* GetMainWnd() const { return m_pMainWnd; }
    CZolDoc* GetDocument() const { return m_document.get(); }
    // Closes the main window and forgets the document (tests and the end of Run).
    void ExitInstance();

private:
    bool ProcessShellCommand(const CCommandLineInfo& info);
    // --help, --version or a usage error: answered on the terminal. True when handled.
    bool AnswersWithoutWindow(const CCommandLineInfo& info);
    bool CreateDocumentAndFrame();
    bool OpenOrPrint(const CCommandLineInfo& info);
    void ShowMainWindow();

    std::unique_ptr<CZolDoc> m_document;
    QPointer<CMainFrame> m_pMainWnd;
    int m_exitCode = 0;
};

extern CZolApp theApp;
