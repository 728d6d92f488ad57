// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CZolApp.h"
#include "app/CZolDoc.h"
#include "app/ZolMessageBox.h"
#include "app/ZolSaveAsDialog.h"
#include "frame/CMainFrame.h"
#include "serial/ComDriver.h"
#include "support/AppFixture.h"
#include "support/PtyPair.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "support/ZolSession.h"
#include "terminal/CZolView.h"
#include "terminal/ZolSteps.h"

#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// Start-up, loading, saving and the captions, through the application object as main() uses it.
class tst_ZolApp : public QObject, private AppFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void captionFromStartThroughTickThreeToFirstSave();
    void fileNamedOnTheCommandLineIsLoaded_data();
    void fileNamedOnTheCommandLineIsLoaded();
    void kernelFileOfSizeZeroOpensWithItsText();
    void loadFailureEndsTheProgram_data();
    void loadFailureEndsTheProgram();
    void saveWritesTheLogBytesAndReopensTheSame();
    void saveGoesToSaveAsWhenTheFileIsReadOnlyOrGone_data();
    void saveGoesToSaveAsWhenTheFileIsReadOnlyOrGone();
    void saveAsCancelledChangesNothing();
    void failedSaveKeepsPathAndCaption();
    void saveOntoWhatIsNotARegularFileKeepsTheDocument_data();
    void saveOntoWhatIsNotARegularFileKeepsTheDocument();
    void saveOnFullDiskChangesNothing_data();
    void saveOnFullDiskChangesNothing();
    void saveOntoTheCaptureKeepsItWhole_data();
    void saveOntoTheCaptureKeepsItWhole();
    void helpAndVersionEndAtOnce();
    void terminationSignalClosesAsExit_data();
    void terminationSignalClosesAsExit();
    void terminationSignalCancelsOpenDialogFirst();
    void signalsWhileClosingAreHeld_data();
    void signalsWhileClosingAreHeld();
    void terminationSignalClearsExclusiveModeAtOnce();
    void releaseAtExitLetsGoOfThePortOnce();

private:
    // Reports failure by its return value, because a QVERIFY in a helper would return from the
    // helper alone and let the calling test go on. Callers wrap the call in QVERIFY.
    bool openUnsavedLogWithSignals();

    // The names that Save and Save As offered to the chooser, in order, so that a test can check
    // both the name and how often it was asked for.
    QStringList m_proposed;
    QString m_chosen;
};

// Qt Test calls this before each test function and again before each row of its data, on the same
// object, so what an earlier row recorded must be dropped here.
void tst_ZolApp::init()
{
    m_proposed.clear();
    m_chosen.clear();
    startApp();
}

void tst_ZolApp::cleanup()
{
    endApp();
    // Choosers set by the tests capture locals of the test function by reference, so none may stay
    // installed for the next test.
    ZolSaveAsDialog::setChooser({});
}

namespace {
// Runs dialog in an event loop of its own, as the Save As dialog runs, with raiseSignals queued
// to run inside that loop. A dialog that the signals leave open is ended after a while, so that
// the test fails rather than waits for ever: outlasted tells of it.
int execWhileSignalled(QDialog& dialog, const std::function<void()>& raiseSignals, bool& outlasted)
{
    // A timer of zero length fires only once an event loop runs, which here is the one that exec()
    // starts below. The signals therefore arrive while the dialog is already waiting.
    QTimer::singleShot(0, &dialog, raiseSignals);
    outlasted = false;
    // Local to this call, so it is destroyed when exec() has returned and cannot fire later, when
    // the dialog or the caller's flag may be gone.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &dialog, [&dialog, &outlasted] {
        outlasted = true;
        dialog.reject();
    });
    deadline.start(10000);
    // A dialog cancelled by the signal and one ended by the deadline can both return Rejected.
    // Only outlasted tells them apart.
    return dialog.exec();
}
} // namespace

// zol with its port open, a log that is not saved, and the termination signals caught.
bool tst_ZolApp::openUnsavedLogWithSignals()
{
    if (!theApp.InitInstance({}))
        return false;
    tick(3); // the port is open
    // The text makes the document modified, so the tests that use this helper also show that a
    // termination signal asks no question about saving.
    view()->appendText("unsaved\r\n");
    // From here on std::raise reaches zol's handlers. With the default action the same signal
    // would end the test program itself.
    theApp.installTerminationSignals();
    return true;
}

// Follows the caption through its changes: untitled for two ticks, the port caption from the
// third, and the file's name from the first save on, which later ticks must leave alone.
void tst_ZolApp::captionFromStartThroughTickThreeToFirstSave()
{
    QVERIFY(theApp.InitInstance({}));
    // Takes the place of the dialog: it is given the proposed path, and the string it returns is
    // the user's choice. An empty string stands for Cancel.
    ZolSaveAsDialog::setChooser([this](const QString& proposed) {
        m_proposed << proposed;
        return m_dir.filePath("first.zol");
    });
    QCOMPARE(caption(), QString("Untitled - zol"));
    tick(2);
    QCOMPARE(caption(), QString("Untitled - zol"));
    // Ticks add up: two have passed without a change, and this one is the third.
    tick(1);
    QCOMPARE(caption(), QString(ZolSession::PORT_CAPTION));
    tick(10);
    QCOMPARE(caption(), QString(ZolSession::PORT_CAPTION));

    QVERIFY(doc()->onFileSave()); // untitled: Save acts as Save As
    // Comparing the whole list also checks that the name was asked for once.
    QCOMPARE(m_proposed, QStringList{m_dir.filePath("Untitled.zol")});
    QCOMPARE(caption(), QString("first.zol - zol"));
    tick(10);
    QCOMPARE(caption(), QString("first.zol - zol")); // the port caption does not come back
    QVERIFY(m_messages.isEmpty());
}

void tst_ZolApp::fileNamedOnTheCommandLineIsLoaded_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // The second line has two CRs before its LF. Both must come back from the view, so a load that
    // tidied line ends would fail this row.
    QTest::newRow("a name with spaces") << "my log.zol" << QByteArray("OK\r\nTX: AT\r\r\n");
    QTest::newRow("an empty file") << "empty.zol" << QByteArray();
    // 0xFFFFF is 1,048,575 bytes, one fewer than the 0x100000 that loadFailureEndsTheProgram
    // expects to be refused. The two tests together pin the limit to the byte.
    QTest::newRow("exactly at the limit") << "full.zol" << QByteArray(0xFFFFF, 'x');
}

void tst_ZolApp::fileNamedOnTheCommandLineIsLoaded()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    writeFile(name, bytes);
    // The argument carries literal quotation marks and no folder. The checks below expect the
    // marks gone and the name completed to a full path in the test's folder.
    QVERIFY(theApp.InitInstance({"\"" + name + "\""}));
    QCOMPARE(doc()->getPathName(), m_dir.filePath(name));
    QCOMPARE(doc()->getTitle(), name);
    QCOMPARE(caption(), name + " - zol");
    QCOMPARE(view()->saveBytes(), bytes);
    // Filling the view from the file must not count as a change by the user or the port.
    QVERIFY(!doc()->isModified());
    QVERIFY(m_messages.isEmpty());
}

void tst_ZolApp::kernelFileOfSizeZeroOpensWithItsText()
{
    // /proc reports a size of 0 for its files, and holds text all the same.
    const QString path = "/proc/version";
    QFile file(path);
    // The test means something only where the size reads as 0 and the file still has text, so it
    // is skipped on a system without such a file.
    if (!file.open(QIODevice::ReadOnly) || file.size() != 0)
        QSKIP("no /proc/version of size 0 here");
    const QByteArray text = file.readAll();
    QVERIFY(theApp.InitInstance({path}));
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(caption(), QString("version - zol"));
    // Without this check, an empty view would pass the comparison below if the text read above
    // were empty as well.
    QVERIFY(!view()->saveBytes().isEmpty());
    // The text area shows a lone LF as its picture and saves it as the byte.
    QCOMPARE(view()->saveBytes(), text);
}

void tst_ZolApp::loadFailureEndsTheProgram_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message"); // %1: the full path
    QTest::newRow("too large") << "big.zol"
                               << "The file is too large to open.";
    QTest::newRow("missing") << "missing.zol"
                             << "%1 was not found.";
    QTest::newRow("a folder") << "folder"
                              << "%1 is a folder, not a file.";
}

void tst_ZolApp::loadFailureEndsTheProgram()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    // One byte over the largest size that loads: 0x100000 is 1,048,576. The large file and the
    // folder are made for every row, and missing.zol is never made.
    writeFile("big.zol", QByteArray(0x100000, 'x'));
    QDir(m_dir.path()).mkdir("folder");
    // A false return means that the program is to end, and the exit code says why: 1 here, but 0
    // after --help or --version, which return false too.
    QVERIFY(!theApp.InitInstance({name}));
    QCOMPARE(theApp.exitCode(), 1);
    // One message and no second one. The text for the large file has no %1, so arg() leaves it as
    // it stands.
    QCOMPARE(m_messages, QStringList{message.arg(m_dir.filePath(name))});
    // The port is never touched: no tick is scheduled, and the event loop, left to run for
    // several tick periods, brings none.
    QCOMPARE(view()->sequencer().tickTimerId(), 0);
    QTest::qWait(10 * TICK_PERIOD_MS);
    QVERIFY(m_com->fake().calls().isEmpty());
}

void tst_ZolApp::saveWritesTheLogBytesAndReopensTheSame()
{
    QVERIFY(theApp.InitInstance({}));
    tick(3);
    // Nine bytes that a detour through text could change or lose: 0xA0, a control byte and 0xFF
    // beside a plain line. The bar ends the last hex escape, as it is no hex digit.
    const CString received = "\xa0 OK\r\n\x01\xff|";
    view()->appendText(received);
    const QString path = m_dir.filePath("saved.zol");
    ZolSaveAsDialog::setChooser([&](const QString&) { return path; });
    QVERIFY(doc()->onFileSaveAs());
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // Checked against the file on disk, not by loading it again, so that a fault shared by saving
    // and loading cannot hide.
    QCOMPARE(bytes, QByteArray::fromStdString(received));
    QVERIFY(!doc()->isModified());

    // A second Save writes the same path again without a question.
    view()->appendText("more\r\n");
    // qFatal aborts the test program, so a Save that asks for a name cannot go unnoticed. The
    // return after it only satisfies the lambda's type.
    ZolSaveAsDialog::setChooser([](const QString&) -> QString {
        qFatal("Save asked for a name");
        return {};
    });
    QVERIFY(doc()->onFileSave());

    // The first run has to end before the same application object starts again. What the second
    // run loads shows that both saves reached the file.
    theApp.exitInstance();
    QVERIFY(theApp.InitInstance({path}));
    QCOMPARE(view()->saveBytes(), QByteArray::fromStdString(received + "more\r\n"));
}

void tst_ZolApp::saveGoesToSaveAsWhenTheFileIsReadOnlyOrGone_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only file") << true;
    QTest::newRow("deleted file") << false;
}

void tst_ZolApp::saveGoesToSaveAsWhenTheFileIsReadOnlyOrGone()
{
    QFETCH(bool, readOnly);
    const QString path = writeFile("old.zol", "old");
    // The file is loaded while it is still there and writable, and changed on disk only
    // afterwards. Removed any earlier, it would make the start itself fail, as
    // loadFailureEndsTheProgram shows.
    QVERIFY(theApp.InitInstance({path}));
    if (readOnly)
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
    else
        QVERIFY(QFile::remove(path));
    ZolSaveAsDialog::setChooser([this](const QString& proposed) {
        m_proposed << proposed;
        return m_dir.filePath("new.zol");
    });
    QVERIFY(doc()->onFileSave());
    // The dialog proposes the path that could not be written, and the user's new name then
    // replaces it in the document and the caption.
    QCOMPARE(m_proposed, QStringList{path});
    QCOMPARE(caption(), QString("new.zol - zol"));
    QCOMPARE(doc()->getPathName(), m_dir.filePath("new.zol"));
}

void tst_ZolApp::saveAsCancelledChangesNothing()
{
    QVERIFY(theApp.InitInstance({}));
    // With the port caption showing, a save wrongly taken as done would be seen, since a
    // successful one puts the file's name there.
    tick(3);
    view()->appendText("text\r\n");
    ZolSaveAsDialog::setChooser([](const QString&) { return QString(); });
    QVERIFY(!doc()->onFileSaveAs());
    QCOMPARE(caption(), QString(ZolSession::PORT_CAPTION));
    QCOMPARE(doc()->getTitle(), QString("Untitled"));
    QVERIFY(doc()->getPathName().isEmpty());
    // The text is still unsaved, so the document must go on saying so.
    QVERIFY(doc()->isModified());
    // Cancel is the user's choice and not a failure, so nothing is reported.
    QVERIFY(m_messages.isEmpty());
}

void tst_ZolApp::failedSaveKeepsPathAndCaption()
{
    const QString path = writeFile("kept.zol", "kept");
    QVERIFY(theApp.InitInstance({path}));
    // The folders on the way do not exist, and saving is not expected to make them.
    const QString target = m_dir.filePath("no/such/folder/x.zol");
    ZolSaveAsDialog::setChooser([&](const QString&) { return target; });
    QVERIFY(!doc()->onFileSaveAs());
    // The message names the path that failed, not the one the document still has.
    QCOMPARE(m_messages, QStringList{QString("%1 contains an invalid path.").arg(target)});
    QCOMPARE(doc()->getPathName(), path);
    QCOMPARE(caption(), QString("kept.zol - zol"));
}

void tst_ZolApp::saveOntoWhatIsNotARegularFileKeepsTheDocument_data()
{
    QTest::addColumn<bool>("saveAs"); // false: Save, after the file was replaced by the node
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("message"); // %1: the full path

    const QString notRegular = "%1 is not a regular file.";
    QTest::newRow("Save As onto a FIFO") << true << "fifo" << notRegular;
    QTest::newRow("Save As onto a device node") << true << "device" << notRegular;
    QTest::newRow("Save over a file that became a FIFO") << false << "fifo" << notRegular;
    QTest::newRow("Save over a file that became a folder") << false << "folder"
                                                           << "%1 is a folder, not a file.";
}

void tst_ZolApp::saveOntoWhatIsNotARegularFileKeepsTheDocument()
{
    QFETCH(bool, saveAs);
    QFETCH(QString, node);
    QFETCH(QString, message);

    // A folder for each row, because the rows use the same file names and leave different kinds of
    // node behind them.
    const QTemporaryDir dir(m_dir.filePath("row-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString loaded = dir.filePath("loaded.zol");
    QFile file(loaded);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("loaded\r\n") == 8);
    // QFile buffers what is written, so the file must be closed before zol reads it, or it could
    // still be empty on disk.
    file.close();
    QVERIFY(theApp.InitInstance({loaded}));
    tick(3);
    view()->appendText("more\r\n");
    // Taken just before the save, so the comparison at the end holds whatever caption is showing
    // by then.
    const QString caption = this->caption();
    const QString target = saveAs ? dir.filePath("target") : loaded;
    const QByteArray native = QFile::encodeName(target);
    // The node is to take the loaded file's name, and mkfifo and mkdir fail on a name that exists.
    if (!saveAs)
        QVERIFY(QFile::remove(target));
    int made = -1;
    if (node == "fifo") {
        made = ::mkfifo(native.constData(), 0666);
    } else if (node == "device") {
        made = ::mknod(native.constData(), S_IFCHR | 0666, ::makedev(1, 3)); // as /dev/null
    } else {
        made = ::mkdir(native.constData(), 0777);
    }
    if (made != 0)
        QSKIP("cannot make the node (mknod needs root)");
    struct stat before
    {
    };
    QCOMPARE(::stat(native.constData(), &before), 0);
    ZolSaveAsDialog::setChooser([&](const QString&) { return target; });

    // Opening a FIFO for writing normally waits until a reader comes, so a save that opened the
    // target before looking at its type could hang here instead of failing.
    QVERIFY(!(saveAs ? doc()->onFileSaveAs() : doc()->onFileSave()));
    QCOMPARE(m_messages, QStringList{message.arg(target)});
    struct stat after
    {
    };
    QCOMPARE(::stat(native.constData(), &after), 0);
    // The same inode shows that the node was not swapped for a new file under its name, and the
    // same mode shows that its type and permissions were left alone.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(doc()->getPathName(), loaded);
    QCOMPARE(doc()->getTitle(), QString("loaded.zol"));
    QCOMPARE(this->caption(), caption);
    QVERIFY(doc()->isModified());
}

void tst_ZolApp::saveOnFullDiskChangesNothing_data()
{
    QTest::addColumn<int>("arriving");   // bytes that arrive after the load
    QTest::addColumn<QString>("target"); // empty: Save over the loaded file

    // Under QSaveFile's 16 KiB write buffer, and over it.
    QTest::newRow("Save, one more line arrived") << 20 << QString();
    // The log holds 19 * 400 = 7,600 bytes. One more line makes 7,620, which fits the buffer, so
    // the disk's refusal may show only when the save is finished. Here 48,560 bytes overflow it,
    // and writing can fail on the way.
    QTest::newRow("Save, a large burst arrived") << 40 * 1024 << QString();
    QTest::newRow("Save As a new file, one more line arrived") << 20 << "other.zol";
}

void tst_ZolApp::saveOnFullDiskChangesNothing()
{
    QFETCH(int, arriving);
    QFETCH(QString, target);

    // Needs a file system small enough to fill, mounted inside the test's folder. Where it cannot
    // be mounted, the test is skipped with the reason.
    SmallDisk disk(m_dir.path());
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.error()));
    const QByteArray old = QByteArray("AT-ZV Version 1.0\r\n").repeated(400); // 8,000 bytes
    QVERIFY(disk.write("log.zol", old));
    const QString path = disk.filePath("log.zol");
    QVERIFY(theApp.InitInstance({path}));
    tick(3);
    // Filled only after the load and before the new text arrives, so that the save is the first to
    // meet the full disk.
    QVERIFY(disk.fill());
    // Listed after the filling, so that what the filling added is in the list and only leftovers
    // of the save can make a difference.
    const QStringList files = disk.files();
    // The line end counts towards the total: for 20 bytes, 18 letters and CR LF.
    view()->appendText(std::string(size_t(arriving - 2), 'x') + "\r\n");
    const QString caption = this->caption();
    const QString written = target.isEmpty() ? path : disk.filePath(target);
    ZolSaveAsDialog::setChooser([&](const QString&) { return written; });

    QVERIFY(!(target.isEmpty() ? doc()->onFileSave() : doc()->onFileSaveAs()));
    QCOMPARE(m_messages, QStringList{QString("Disk full while accessing %1.").arg(written)});
    // The old log must survive byte for byte, so a save may not empty the file before the new text
    // is safely written.
    QCOMPARE(disk.read("log.zol"), old);
    // Neither a temporary file nor, for Save As, an empty or partial target may stay behind.
    QCOMPARE(disk.files(), files);
    QCOMPARE(doc()->getPathName(), path);
    QCOMPARE(doc()->getTitle(), QString("log.zol"));
    QCOMPARE(this->caption(), caption);
    QVERIFY(doc()->isModified());
}

void tst_ZolApp::saveOntoTheCaptureKeepsItWhole_data()
{
    QTest::addColumn<bool>("saveAs");
    QTest::addColumn<QString>("loaded"); // the log loaded at start-up, by name in the folder

    QTest::newRow("Save As onto the capture") << true << QString();
    QTest::newRow("Save of the log loaded from the capture") << false << "capture.zol";
    // Here the document's path differs from the capture's, yet both lead to one file. Comparing
    // the names alone would let this save through.
    QTest::newRow("Save of the log loaded through a link to the capture") << false << "link.zol";
}

void tst_ZolApp::saveOntoTheCaptureKeepsItWhole()
{
    QFETCH(bool, saveAs);
    QFETCH(QString, loaded);

    const QTemporaryDir dir(m_dir.filePath("row-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString capture = dir.filePath("capture.zol");
    QFile file(capture);
    // Text from before the session, which shows at the end that --log adds to an existing file and
    // does not empty it.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("earlier\r\n") == 9);
    file.close();
    QVERIFY(QFile::link(capture, dir.filePath("link.zol")));
    QStringList arguments{"--log", capture};
    if (!loaded.isEmpty())
        arguments << dir.filePath(loaded);
    QVERIFY(theApp.InitInstance(arguments));
    tick(3);
    (*m_com)->feed("first\r\n");
    // Gives the sequencer time to read what the port was fed. The check of the view below confirms
    // that it arrived.
    tick(2);
    QVERIFY(view()->saveBytes().endsWith("first\r\n"));
    const QString path = doc()->getPathName();
    const QString title = doc()->getTitle();
    const QString caption = this->caption();
    // The message names the file as the user knows it: after loading through the link that is the
    // link's path, not the capture's.
    const QString target = saveAs ? capture : path;
    ZolSaveAsDialog::setChooser([&](const QString& proposed) {
        m_proposed << proposed;
        return capture;
    });

    QVERIFY(!(saveAs ? doc()->onFileSaveAs() : doc()->onFileSave()));
    QCOMPARE(m_messages, QStringList{target + " is the capture of this session (--log) and cannot "
                                              "be replaced. Choose another name with Save As."});
    QCOMPARE(m_proposed.size(), saveAs ? 1 : 0); // Save asks for no name
    QCOMPARE(doc()->getPathName(), path);
    QCOMPARE(doc()->getTitle(), title);
    QCOMPARE(this->caption(), caption);
    QVERIFY(doc()->isModified());

    // Under another name the log saves; the capture goes on in its own file.
    const QString other = dir.filePath("other.zol");
    ZolSaveAsDialog::setChooser([&](const QString&) { return other; });
    QVERIFY(doc()->onFileSaveAs());
    QCOMPARE(doc()->getPathName(), other);
    (*m_com)->feed("second\r\n");
    tick(2);
    theApp.exitInstance();
    QCOMPARE(TestFiles::read(capture), QByteArray("earlier\r\nfirst\r\nsecond\r\n"));
    // The saved log is the view as it was at the save, so "second" is in the capture alone. A log
    // loaded from the capture also starts with "earlier", which an untitled one never showed.
    QCOMPARE(TestFiles::read(other),
             (loaded.isEmpty() ? "" : "earlier\r\n") + QByteArray("first\r\n"));
}

void tst_ZolApp::helpAndVersionEndAtOnce()
{
    QVERIFY(!theApp.InitInstance({"--version"}));
    QCOMPARE(theApp.exitCode(), 0);
    // Both options must be answered before a main window is made.
    QVERIFY(!theApp.getMainWnd());
    QVERIFY(!theApp.InitInstance({"--help"}));
    QCOMPARE(theApp.exitCode(), 0);
}

void tst_ZolApp::terminationSignalClosesAsExit_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM, as a log-out or kill sends") << SIGTERM;
    QTest::newRow("SIGHUP, the terminal closed") << SIGHUP;
    QTest::newRow("SIGINT, Ctrl+C in the terminal") << SIGINT;
    QTest::newRow("SIGQUIT, Ctrl+\\ in the terminal") << SIGQUIT;
}

void tst_ZolApp::terminationSignalClosesAsExit()
{
    QFETCH(int, signalNumber);
    QVERIFY(openUnsavedLogWithSignals());
    // Drops the calls that opened the port, so that the list compared below holds the close alone.
    m_com->fake().clearCalls();
    // A QPointer turns null when its object is deleted, which is how the test sees that the window
    // has gone.
    QPointer<CMainFrame> frame = theApp.getMainWnd();
    // Hidden files are listed too, so that a copy of the unsaved text left under any name would be
    // noticed.
    const QStringList files = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);

    // raise() returns only after the handler has run, so the next two checks see what the handler
    // itself did, before any event is processed.
    QCOMPARE(std::raise(signalNumber), 0);
    QVERIFY(frame); // nothing happens inside the handler
    QVERIFY(m_com->fake().calls().isEmpty());
    // Runs the event loop until the window is gone. The close is expected to come from there and
    // not from the handler.
    QTRY_VERIFY(!frame);
    QCOMPARE(m_com->fake().calls(),
             (QStringList{"EscapeCommFunction CLRDTR", "PurgeComm 0x0f", "CloseHandle"}));
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), files);
}

void tst_ZolApp::terminationSignalCancelsOpenDialogFirst()
{
    QVERIFY(openUnsavedLogWithSignals());
    QPointer<CMainFrame> frame = theApp.getMainWnd();
    const QStringList files = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    // The signal comes while the Save As dialog waits for the user in its own event loop.
    bool chooserReturned = false;
    bool outlasted = false;
    ZolSaveAsDialog::setChooser([&](const QString&) {
        // The dialog is on the stack and the frame is its parent, so a frame destroyed inside this
        // loop would delete a stack object. The signal must first end the dialog and close the
        // window only after the chooser has returned.
        QDialog dialog(frame);
        const int result = execWhileSignalled(
            dialog, [] { std::raise(SIGTERM); }, outlasted);
        chooserReturned = true;
        return result == QDialog::Accepted ? m_dir.filePath("saved.zol") : QString();
    });
    QVERIFY(!doc()->onFileSaveAs());
    QVERIFY(chooserReturned);
    QVERIFY2(!outlasted, "the signal left the dialog open");
    QVERIFY(frame); // the window outlived the dialog that ran inside it
    // Cleared once the dialog is over, so the list below shows the port closed after that point
    // and not from inside the nested loop.
    m_com->fake().clearCalls();
    QTRY_VERIFY(!frame);
    QCOMPARE(m_com->fake().calls(),
             (QStringList{"EscapeCommFunction CLRDTR", "PurgeComm 0x0f", "CloseHandle"}));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), files);
}

void tst_ZolApp::signalsWhileClosingAreHeld_data()
{
    QTest::addColumn<QList<int>>("first");
    QTest::addColumn<QList<int>>("whileClosing");
    QTest::addColumn<bool>("saveAsOpen");
    // Signals that come before the event loop has taken up the first, and one that comes once
    // the window has gone but zol has not yet ended.
    QTest::newRow("SIGHUP right after SIGTERM, as at a log-out")
        << QList<int>{SIGTERM, SIGHUP} << QList<int>{SIGHUP} << false;
    QTest::newRow("SIGTERM twice") << QList<int>{SIGTERM, SIGTERM} << QList<int>{SIGTERM} << false;
    QTest::newRow("Ctrl+C, then Ctrl+\\")
        << QList<int>{SIGINT, SIGQUIT} << QList<int>{SIGINT, SIGQUIT} << false;
    // Two signals meet one dialog here: the first cancels it, and the second must not upset the
    // close that follows.
    QTest::newRow("SIGTERM twice with Save As open")
        << QList<int>{SIGTERM, SIGTERM} << QList<int>{SIGTERM} << true;
}

void tst_ZolApp::signalsWhileClosingAreHeld()
{
    QFETCH(QList<int>, first);
    QFETCH(QList<int>, whileClosing);
    QFETCH(bool, saveAsOpen);
    QVERIFY(openUnsavedLogWithSignals());
    QPointer<CMainFrame> frame = theApp.getMainWnd();
    const QStringList files = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    m_com->fake().clearCalls();

    const auto raiseFirst = [&first] {
        for (const int number : first)
            QCOMPARE(std::raise(number), 0); // a signal that ended zol would end the test too
    };
    if (saveAsOpen) {
        bool outlasted = false;
        ZolSaveAsDialog::setChooser([&](const QString&) {
            QDialog dialog(frame);
            return execWhileSignalled(dialog, raiseFirst, outlasted) == QDialog::Accepted
                       ? m_dir.filePath("saved.zol")
                       : QString();
        });
        QVERIFY(!doc()->onFileSaveAs());
        QVERIFY2(!outlasted, "the signals left the dialog open");
    } else {
        raiseFirst();
    }
    QTRY_VERIFY(!frame);
    // The window is gone, but the handlers must still be in place: a default action at this point
    // would end the test program.
    for (const int number : whileClosing)
        QCOMPARE(std::raise(number), 0);
    // Lets the event loop take up whatever those late signals left for it, so that a second close
    // would show in the calls below.
    QCoreApplication::processEvents();
    theApp.exitInstance(); // the end of the close: what was held asks for nothing more

    // Closed once, as Exit closes.
    QCOMPARE(m_com->fake().calls(),
             (QStringList{"EscapeCommFunction CLRDTR", "PurgeComm 0x0f", "CloseHandle"}));
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), files);
    for (const int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        struct sigaction action
        {
        };
        // With a null second argument sigaction changes nothing and only reports the current
        // action. After exitInstance that must be the default again for all four signals.
        QCOMPARE(::sigaction(number, nullptr, &action), 0);
        QVERIFY2(action.sa_handler == SIG_DFL, strsignal(number));
    }
}

void tst_ZolApp::terminationSignalClearsExclusiveModeAtOnce()
{
    // The real serial layer on a pseudo-terminal, which keeps the exclusive mode after the
    // process that set it, for as long as the device's side is held.
    m_com.reset();
    PtyPair pty;
    QVERIFY(pty.isOpen());
    // Must be set before InitInstance, so that the port zol opens is the pseudo-terminal.
    qputenv("ZOL_COM1", pty.slavePath());
    // Runs on early returns too, since a failed QVERIFY leaves the function at once and later
    // tests must not inherit the device.
    const auto unset = qScopeGuard([] { qunsetenv("ZOL_COM1"); });
    QVERIFY(theApp.InitInstance({}));
    tick(3);
    const auto exclusive = [&pty] {
        int mode = 0;
        return ::ioctl(pty.slaveFd(), TIOCGEXCL, &mode) == 0 && mode != 0;
    };
    // Without this the later check that the mode is cleared would prove nothing.
    QVERIFY(exclusive());
    theApp.installTerminationSignals();
    QPointer<CMainFrame> frame = theApp.getMainWnd();

    QCOMPARE(std::raise(SIGTERM), 0);
    // Before the close: a SIGKILL now would leave a port that anyone may open.
    QVERIFY(frame);
    QVERIFY(g_comHandle[0] != INVALID_HANDLE_VALUE);
    // No event has been processed since the signal, so the handler itself cleared the mode while
    // the handle was still open.
    QVERIFY(!exclusive());
    // The port is still zol's until the close: its lock is held.
    const int other = ::open(pty.slavePath().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(other >= 0);
    // flock belongs to an open file description, so this second open conflicts with zol's lock
    // even inside one process. LOCK_NB makes it fail at once instead of waiting.
    const bool locked = ::flock(other, LOCK_EX | LOCK_NB) != 0;
    ::close(other);
    // Checked only after the descriptor is closed, so that a failure here leaks neither it nor a
    // lock it might have taken.
    QVERIFY(locked);
    QTRY_VERIFY(!frame);
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
}

void tst_ZolApp::releaseAtExitLetsGoOfThePortOnce()
{
    QVERIFY(theApp.InitInstance({}));
    tick(3); // the port is open
    m_com->fake().clearCalls();
    QPointer<CMainFrame> frame = theApp.getMainWnd();

    // As exit() runs it when the display is gone: the port goes, the windows are left alone.
    theApp.releaseHeld();
    QCOMPARE(m_com->fake().calls(),
             (QStringList{"EscapeCommFunction CLRDTR", "PurgeComm 0x0f", "CloseHandle"}));
    QVERIFY(frame);
    m_com->fake().clearCalls();
    // A second release must find nothing left to let go of, so the port sees no further call.
    theApp.releaseHeld();
    QVERIFY(m_com->fake().calls().isEmpty());
}

QTEST_MAIN(tst_ZolApp)
#include "tst_zolapp.moc"
