// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CZolApp.h"

#include "app/CZolDoc.h"
#include "app/DisplayPlatform.h"
#include "app/TerminationSignals.h"
#include "app/ZolMessageBox.h"
#include "frame/CMainFrame.h"
#include "frame/LogPrinter.h"
#include "res/DocumentString.h"
#include "serial/ComDriver.h"
#include "serial/PosixComPlatform.h"
#include "terminal/CZolView.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CZolApp theApp;

CZolApp::CZolApp() = default;

CZolApp::~CZolApp() = default;

int CZolApp::run(int argc, char* argv[])
{
    // --help, --version and a command line that cannot be carried out answer at once, without
    // a display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CCommandLineInfo info;
    info.ParseCommandLine(arguments);
    if (answersWithoutWindow(info))
        return m_exitCode;

    if (!chooseWindowSystem(info))
        return m_exitCode;
    QApplication application(argc, argv);
    QApplication::setApplicationName(DocumentString::field(DocumentString::WindowTitle));
    QApplication::setApplicationVersion(QStringLiteral(ZOL_VERSION));
    // The program ends when the main window goes; the panel is its owned window.
    QApplication::setQuitOnLastWindowClosed(false);
    keepDialogSettingsInFolderOfRun();
    releaseHeldAtExit();
    // Before start-up, so that a signal while a start-up error is shown ends zol as that
    // error does.
    installTerminationSignals();

    const int status = ProcessShellCommand(info) ? QApplication::exec() : m_exitCode;
    exitInstance();
    releaseHeld();
    return status;
}

void CZolApp::keepDialogSettingsInFolderOfRun()
{
    // zol keeps no settings, but Qt's file dialog stores its history and layout in the user's
    // configuration. Its settings go to a folder of this run, removed at exit.
    m_settingsFolder = std::make_unique<QTemporaryDir>();
    const QString path = m_settingsFolder->path();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
}

void CZolApp::releaseHeldAtExit()
{
    static bool registered = false;
    if (!registered)
        registered = std::atexit([] { theApp.releaseHeld(); }) == 0;
}

void CZolApp::releaseHeld()
{
    ComClose(g_portIndex);
    m_settingsFolder.reset();
}

bool CZolApp::chooseWindowSystem(const CCommandLineInfo& info)
{
    const QString unreachable = DisplayPlatform::unreachable();
    if (unreachable.isEmpty()) {
        DisplayPlatform::preferX11();
        return true;
    }
    // Printing shows no window: it needs no display, and its messages go to standard error,
    // since no message box could show.
    if (info.m_nShellCommand == CCommandLineInfo::FilePrint ||
        info.m_nShellCommand == CCommandLineInfo::FilePrintTo) {
        DisplayPlatform::useOffscreen();
        ZolMessageBox::setRecorder([](const QString& text) {
            std::fprintf(stderr, "zol: %s\n", text.toLocal8Bit().constData());
        });
        return true;
    }
    std::fprintf(stderr, "zol: %s\n", unreachable.toLocal8Bit().constData());
    m_exitCode = 1;
    return false;
}

bool CZolApp::InitInstance(const QStringList& arguments)
{
    CCommandLineInfo info;
    info.ParseCommandLine(arguments);
    return !answersWithoutWindow(info) && ProcessShellCommand(info);
}

bool CZolApp::answersWithoutWindow(const CCommandLineInfo& info)
{
    m_exitCode = 0;
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::Help:
        m_exitCode = printAnswer(CCommandLineInfo::usageText().toLocal8Bit()) ? 0 : 1;
        return true;
    case CCommandLineInfo::Version:
        m_exitCode = printAnswer(CCommandLineInfo::versionText().toLocal8Bit()) ? 0 : 1;
        return true;
    case CCommandLineInfo::Usage:
        std::fputs(("zol: " + info.m_usageError.toLocal8Bit() + "\n\n").constData(), stderr);
        std::fputs(CCommandLineInfo::usageText().toLocal8Bit().constData(), stderr);
        m_exitCode = 2;
        return true;
    default:
        return false;
    }
}

bool CZolApp::printAnswer(const QByteArray& text)
{
    // A full disk or a closed pipe must not pass for an answer given: the write is flushed
    // here, where its failure can still change the exit status.
    errno = 0;
    const bool written =
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size()) &&
        std::fflush(stdout) == 0;
    if (!written) {
        const int error = errno;
        std::fprintf(stderr, "zol: cannot write to standard output: %s\n",
                     error ? std::strerror(error) : "write error");
    }
    return written;
}

bool CZolApp::ProcessShellCommand(const CCommandLineInfo& info)
{
    m_exitCode = 1;
    // For this run alone, nothing stored; without --port, ZOL_COM1 or the default names it.
    PosixComPlatform::setPortDevice("COM1", QFile::encodeName(info.m_portDevice).toStdString());
    if (!createDocumentAndFrame()) {
        ZolMessageBox::show(QStringLiteral("Failed to create empty document."));
        return false;
    }
    if (info.m_nShellCommand == CCommandLineInfo::FileNew)
        m_document->OnNewDocument();
    else if (!openOrPrint(info))
        return false;
    if (info.m_nShellCommand == CCommandLineInfo::FilePrint ||
        info.m_nShellCommand == CCommandLineInfo::FilePrintTo) {
        m_exitCode = 0;
        return false; // printed: the program ends without showing its window
    }
    m_exitCode = 0;
    showMainWindow();
    return true;
}

bool CZolApp::createDocumentAndFrame()
{
    m_document = std::make_unique<CZolDoc>();
    m_pMainWnd = new CMainFrame(m_document.get());
    m_pMainWnd->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(m_pMainWnd.data(), &QObject::destroyed, qApp, &QCoreApplication::quit);
    if (!m_pMainWnd->OnCreate()) {
        delete m_pMainWnd.data();
        return false;
    }
    return true;
}

bool CZolApp::openOrPrint(const CCommandLineInfo& info)
{
    if (!m_document->onOpenDocument(info.m_strFileName))
        return false;
    CZolView* view = m_pMainWnd->getView();
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::FilePrint:
        return LogPrinter::printToDefault(view);
    case CCommandLineInfo::FilePrintTo:
        return LogPrinter::printToNamed(view, info.m_strPrinterName);
    default:
        return true;
    }
}

void CZolApp::showMainWindow()
{
    // The window system places the window; its size is a comfortable share of the screen, as
    // a new window gets on other desktops, never the cramped size of its contents.
    const QSize screen = m_pMainWnd->screen()->availableSize();
    m_pMainWnd->resize(QSize(800, 600).boundedTo(screen * 0.9));
    m_pMainWnd->onUpdateFrameTitle();
    m_pMainWnd->getView()->OnInitialUpdate();
    m_pMainWnd->show();
    m_pMainWnd->getView()->setFocus(Qt::OtherFocusReason);
}

void CZolApp::installTerminationSignals()
{
    m_signals = std::make_unique<TerminationSignals>([this] { closeAsExit(); });
}

void CZolApp::closeAsExit()
{
    // A modal dialog (Save As, a message box) runs its own event loop inside code that still
    // uses the main window: it is cancelled first, and the window closes once that loop has
    // returned. Closing it earlier would delete the dialog under its own exec().
    if (!cancelModalDialog()) {
        if (m_pMainWnd)
            m_pMainWnd->close();
        return;
    }
    closeOutsideLoop(QThread::currentThread()->loopLevel());
}

void CZolApp::closeOutsideLoop(int dialogLoopLevel)
{
    QTimer::singleShot(0, qApp, [this, dialogLoopLevel] {
        if (cancelModalDialog() || QThread::currentThread()->loopLevel() >= dialogLoopLevel) {
            closeOutsideLoop(dialogLoopLevel);
            return;
        }
        closeAsExit();
    });
}

bool CZolApp::cancelModalDialog()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
    return true;
}

void CZolApp::exitInstance()
{
    delete m_pMainWnd.data();
    m_document.reset();
    m_signals.reset();
}
