// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CZolApp.h"

#include "app/CZolDoc.h"
#include "app/DescriptorRoom.h"
#include "app/DisplayPlatform.h"
#include "app/FolderOfRun.h"
#include "app/LogCapture.h"
#include "app/TerminationSignals.h"
#include "app/ZolMessageBox.h"
#include "frame/CMainFrame.h"
#include "frame/LogPrinter.h"
#include "frame/ZolStatusBar.h"
#include "res/DocumentString.h"
#include "serial/ComDriver.h"
#include "serial/PosixComPlatform.h"
#include "terminal/CZolView.h"
#include "terminal/StepSequencer.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

CZolApp theApp;

namespace {
// What Qt is given of argv: the program's name and the arguments that are not zol's, then the
// null pointer that ends an argv. Qt reads its own options from what it is given.
std::vector<char*> argumentsForQt(const CCommandLineInfo& info, char* argv[])
{
    std::vector<char*> forQt{argv[0]};
    for (const qsizetype i : info.m_forQt)
        forQt.push_back(argv[i + 1]); // info was parsed from argv[1] on
    forQt.push_back(nullptr);
    return forQt;
}
} // namespace

CZolApp::CZolApp() = default;

CZolApp::~CZolApp() = default;

int CZolApp::run(int argc, char* argv[])
{
    // A write past the file-size limit (ulimit -f) then fails with EFBIG, which is reported,
    // instead of ending zol in the middle of a save.
    std::signal(SIGXFSZ, SIG_IGN);
    // --help, --version and a command line that cannot be carried out answer at once, without
    // a display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CCommandLineInfo info;
    info.ParseCommandLine(arguments);
    if (answersWithoutWindow(info) || !hasDescriptorRoom())
        return m_exitCode;
    // A refused --log ends zol before it connects to any window system.
    if (!startCapture(info))
        return m_exitCode;

    FolderOfRun::useExistingTemporaryFolder();
    if (!chooseWindowSystem(info)) {
        discardCapture();
        return m_exitCode;
    }
    makeFolderOfRun();
    // Both live as long as the application, as Qt asks.
    std::vector<char*> qtArgv = argumentsForQt(info, argv);
    int qtArgc = int(qtArgv.size()) - 1;
    QApplication application(qtArgc, qtArgv.data());
    DisplayPlatform::releaseProbe();
    QApplication::setApplicationName(DocumentString::field(DocumentString::WindowTitle));
    QApplication::setApplicationVersion(QStringLiteral(ZOL_VERSION));
    // The program ends when the main window goes; the panel is its owned window.
    QApplication::setQuitOnLastWindowClosed(false);
    releaseHeldAtExit();
    // Before start-up, so that a signal while a start-up error is shown ends zol as that
    // error does.
    installTerminationSignals();

    const bool started = ProcessShellCommand(info);
    if (!started)
        discardCapture();
    const int status = started ? QApplication::exec() : m_exitCode;
    // zol ends now, with this status, whatever signal comes from here on.
    m_signals->ignoreAfterwards();
    exitInstance();
    return status;
}

bool CZolApp::hasDescriptorRoom()
{
    const int free = DescriptorRoom::freeDescriptors();
    if (free >= DescriptorRoom::NEEDED)
        return true;
    std::fprintf(stderr, "zol: too few file descriptors: %d free, %d needed (see ulimit -n)\n",
                 free, DescriptorRoom::NEEDED);
    m_exitCode = 1;
    return false;
}

void CZolApp::makeFolderOfRun()
{
    // zol keeps no settings, but Qt's file dialog stores its history and layout in the user's
    // configuration. Its settings go to the folder of this run, removed at exit.
    m_folderOfRun = std::make_unique<FolderOfRun>();
    if (!m_folderOfRun->isValid())
        return;
    const QString path = m_folderOfRun->path();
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
    stopCapture();
    m_folderOfRun.reset();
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
    return !answersWithoutWindow(info) && startCapture(info) && ProcessShellCommand(info);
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
    connectCapture();
    showMainWindow();
    return true;
}

bool CZolApp::startCapture(const CCommandLineInfo& info)
{
    // The print forms open no port, so there is nothing to capture.
    if (info.m_logFile.isEmpty() || info.m_nShellCommand == CCommandLineInfo::FilePrint ||
        info.m_nShellCommand == CCommandLineInfo::FilePrintTo) {
        return true;
    }
    stopCapture();
    QString reason;
    m_capture = LogCapture::open(info.m_logFile, info.m_timestamps, reason);
    m_captureFailureTold = false;
    if (!m_capture) {
        m_exitCode = 1;
        // Refused before any window opens, so that nobody starts a session believing it is
        // recorded.
        std::fprintf(stderr, "zol: --log %s: %s\n", QFile::encodeName(info.m_logFile).constData(),
                     reason.toLocal8Bit().constData());
        return false;
    }
    return true;
}

void CZolApp::connectCapture()
{
    if (!m_capture)
        return;
    LogCapture* capture = m_capture.get();
    QObject::connect(capture, &LogCapture::stopped, m_pMainWnd.data(),
                     [this](const QString& reason) { onCaptureStopped(reason); });
    QObject::connect(
        &m_pMainWnd->getView()->sequencer(), &StepSequencer::appended, capture,
        [capture](const CString& text) {
            capture->add(QByteArrayView(text.data(), qsizetype(text.size())));
        },
        Qt::DirectConnection);
}

void CZolApp::onCaptureStopped(const QString& reason)
{
    if (!m_capture || m_captureFailureTold)
        return;
    m_captureFailureTold = true;
    // The log holds the name's bytes, as a Save writes them back.
    const QByteArray line =
        "capture to " + QFile::encodeName(m_capture->path()) + " stopped: " + reason.toLocal8Bit();
    // Through the sequencer, as zol's other lines; the capture, stopped, takes nothing more.
    m_pMainWnd->getView()->sequencer().appendLine(CString(line.constData(), size_t(line.size())));
    auto* bar = qobject_cast<ZolStatusBar*>(m_pMainWnd->findBar(CMainFrame::AFX_IDW_STATUS_BAR));
    if (bar)
        bar->showNotice(QString::fromLocal8Bit(line));
}

void CZolApp::discardCapture()
{
    if (m_capture)
        m_capture->discard();
    m_capture.reset();
}

void CZolApp::stopCapture()
{
    if (!m_capture)
        return;
    m_capture->stop();
    // A failure while the last bytes went out, when no window is left to show it.
    const QString failure = m_capture->failure();
    if (!failure.isEmpty() && !m_captureFailureTold) {
        std::fprintf(stderr, "zol: capture to %s stopped: %s\n",
                     QFile::encodeName(m_capture->path()).constData(),
                     failure.toLocal8Bit().constData());
    }
    m_capture.reset();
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
    m_signals.reset(); // one instance at a time
    m_signals = std::make_unique<TerminationSignals>([this] { closeAsExit(); },
                                                     &PosixComPlatform::clearExclusiveModes);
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
    // After the window: the last bytes that the log took are in the capture.
    stopCapture();
    m_document.reset();
    releaseHeld();
    // Only now: a signal held during the close must not end zol before all of it is done.
    m_signals.reset();
}
