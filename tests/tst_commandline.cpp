// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CCommandLineInfo.h"

#include <QDir>
#include <QtTest>

// The command line as CCommandLineInfo parses it: the file to open and the print forms, and
// every form that is a usage error.
class tst_CommandLine : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: it calls parse_data() to fill a table, then parse() once
    // for each row of it. A test slot renamed without its _data partner would lose its rows.
    void parse_data();
    void parse();
    void portDevice_data();
    void portDevice();
    void logOptions_data();
    void logOptions();
    void argumentsForQt_data();
    void argumentsForQt();
};

using Info = CCommandLineInfo;
// Lets the enum travel through the test tables, which store their cells by meta type. It has to
// stand at global scope, ahead of the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(CCommandLineInfo::ShellCommand)

void tst_CommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Info::ShellCommand>("command");
    QTest::addColumn<QString>("file");
    // Printer, driver and port of -pt; empty for every other form.
    QTest::addColumn<QStringList>("printTo");

    // Relative file names are expected to be resolved against the current directory. The rows are
    // built and parsed in the same process, so the two sides agree as long as no test changes that
    // directory.
    const QString cwd = QDir::currentPath();
    // The values of a row must follow the order and the types of the columns above, which Qt Test
    // checks only at run time. This is why even an empty printTo is written out as a QStringList.
    QTest::newRow("no argument starts a new log")
        << QStringList{} << Info::FileNew << "" << QStringList();
    QTest::newRow("a relative name becomes a full path")
        << QStringList{"log.zol"} << Info::FileOpen << cwd + "/log.zol" << QStringList();
    QTest::newRow("an absolute name stays")
        << QStringList{"/tmp/a b.zol"} << Info::FileOpen << "/tmp/a b.zol" << QStringList();
    // The quotes here are characters of the argument itself, not shell quoting, so the parser has
    // to strip them.
    QTest::newRow("surrounding quotes are dropped, spaces kept")
        << QStringList{"\"/tmp/with space.zol\""} << Info::FileOpen << "/tmp/with space.zol"
        << QStringList();
    QTest::newRow("a second file name is ignored")
        << QStringList{"/tmp/one.zol", "/tmp/two.zol"} << Info::FileOpen << "/tmp/one.zol"
        << QStringList();
    QTest::newRow("-p prints the file")
        << QStringList{"-p", "/tmp/x.zol"} << Info::FilePrint << "/tmp/x.zol" << QStringList();
    QTest::newRow("flags are not case sensitive")
        << QStringList{"-P", "/tmp/x.zol"} << Info::FilePrint << "/tmp/x.zol" << QStringList();
    QTest::newRow("-pt takes file, printer, driver and port")
        << QStringList{"-pt", "/tmp/x.zol", "Queue", "drv", "port"} << Info::FilePrintTo
        << "/tmp/x.zol" << QStringList{"Queue", "drv", "port"};
    // The flag must not swallow its neighbour either: /tmp/x.zol after it is still the file to
    // open.
    QTest::newRow("an unknown flag has no effect")
        << QStringList{"-Embedding", "/tmp/x.zol"} << Info::FileOpen << "/tmp/x.zol"
        << QStringList();
    QTest::newRow("a slash begins a path, not a flag")
        << QStringList{"/p"} << Info::FileOpen << "/p" << QStringList();
    // Both the empty string and a bare pair of quotes, which is empty once they are stripped, are
    // passed over, so the third argument is the first real name.
    QTest::newRow("an empty argument is no file name")
        << QStringList{"", "\"\"", "/tmp/x.zol"} << Info::FileOpen << "/tmp/x.zol" << QStringList();
    QTest::newRow("-p without a file is a usage error")
        << QStringList{"-p"} << Info::Usage << "" << QStringList();
    QTest::newRow("-pt without a file is a usage error")
        << QStringList{"-pt"} << Info::Usage << "" << QStringList();
    // The file read before the error was found stays in m_strFileName, so a Usage result does not
    // mean that the other fields are empty.
    QTest::newRow("-pt without a printer is a usage error")
        << QStringList{"-pt", "/tmp/x.zol"} << Info::Usage << "/tmp/x.zol" << QStringList();
    QTest::newRow("-pt without a driver is a usage error")
        << QStringList{"-pt", "/tmp/x.zol", "Queue"} << Info::Usage << "/tmp/x.zol"
        << QStringList();
    // Queue and drv were given, yet the empty last column demands that printer, driver and port
    // all come back empty: an incomplete target leaves no part of itself behind.
    QTest::newRow("-pt without a port is a usage error")
        << QStringList{"-pt", "/tmp/x.zol", "Queue", "drv"} << Info::Usage << "/tmp/x.zol"
        << QStringList();
    QTest::newRow("-- ends the options: a name after it may begin with -")
        << QStringList{"--", "-evil.zol"} << Info::FileOpen << cwd + "/-evil.zol" << QStringList();
    // The same text has two meanings here: the first -p selects printing, while the second, after
    // --, is the file to print and becomes a full path like other relative names.
    QTest::newRow("-- after a flag: the flag holds")
        << QStringList{"-p", "--", "-p"} << Info::FilePrint << cwd + "/-p" << QStringList();
    QTest::newRow("a second -- is a name")
        << QStringList{"--", "--"} << Info::FileOpen << cwd + "/--" << QStringList();
    QTest::newRow("--help after -- is a name")
        << QStringList{"--", "--help"} << Info::FileOpen << cwd + "/--help" << QStringList();
    // Help takes precedence over the FileOpen that the name would otherwise give, though the name
    // is still recorded.
    QTest::newRow("--help") << QStringList{"--help", "/tmp/x.zol"} << Info::Help << "/tmp/x.zol"
                            << QStringList();
    QTest::newRow("--version") << QStringList{"--version"} << Info::Version << "" << QStringList();
}

void tst_CommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(Info::ShellCommand, command);
    QFETCH(QString, file);
    QFETCH(QStringList, printTo);

    // A new object for each row keeps a file or a flag of one row from leaking into the next.
    CCommandLineInfo info;
    info.ParseCommandLine(arguments);
    QCOMPARE(info.m_nShellCommand, command);
    QCOMPARE(info.m_strFileName, file);
    const QStringList given{info.m_strPrinterName, info.m_strDriverName, info.m_strPortName};
    const QStringList none{"", "", ""};
    // An empty printTo stands for three empty strings. Comparing it directly would fail, since a
    // list of no elements differs from a list of three.
    QCOMPARE(given, printTo.isEmpty() ? none : printTo);
}

void tst_CommandLine::portDevice_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Info::ShellCommand>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("device");

    QTest::newRow("--port names the device")
        << QStringList{"--port", "/dev/ttyUSB0"} << Info::FileNew << ""
        << "/dev/ttyUSB0";
    QTest::newRow("--port=DEVICE names it in one argument")
        << QStringList{"--port=/dev/ttyUSB0"} << Info::FileNew << ""
        << "/dev/ttyUSB0";
    QTest::newRow("the device is not taken for the file")
        << QStringList{"--port", "/dev/ttyACM0", "/tmp/x.zol"} << Info::FileOpen << "/tmp/x.zol"
        << "/dev/ttyACM0";
    QTest::newRow("a file before --port")
        << QStringList{"/tmp/x.zol", "--port=/dev/ttyACM0"} << Info::FileOpen << "/tmp/x.zol"
        << "/dev/ttyACM0";
    QTest::newRow("with -p") << QStringList{"-p", "/tmp/x.zol", "--port", "/dev/ttyS1"}
                             << Info::FilePrint << "/tmp/x.zol"
                             << "/dev/ttyS1";
    QTest::newRow("with -pt") << QStringList{"--port", "/dev/ttyS1", "-pt", "/tmp/x.zol",
                                             "Queue",  "drv",        "port"}
                              << Info::FilePrintTo << "/tmp/x.zol"
                              << "/dev/ttyS1";
    // Unlike a document name, the device is not turned into a full path: ttyZOL must not gain the
    // current directory.
    QTest::newRow("a relative device stays as named")
        << QStringList{"--port", "ttyZOL"} << Info::FileNew << ""
        << "ttyZOL";
    // --port takes the next argument whatever it looks like. Were -p read as a flag here, the
    // command would be FilePrint instead of FileOpen.
    QTest::newRow("a device that begins with a dash is still the device")
        << QStringList{"--port", "-p", "/tmp/x.zol"} << Info::FileOpen << "/tmp/x.zol"
        << "-p";
    QTest::newRow("the last --port counts")
        << QStringList{"--port=/dev/ttyS1", "--port", "/dev/ttyS2"} << Info::FileNew << ""
        << "/dev/ttyS2";
    QTest::newRow("--port at the end is a usage error")
        << QStringList{"/tmp/x.zol", "--port"} << Info::Usage << "/tmp/x.zol"
        << "";
    QTest::newRow("an empty --port= is a usage error")
        << QStringList{"--port="} << Info::Usage << ""
        << "";
    // The empty argument is used up as the device, so /tmp/x.zol is not moved into its place but
    // remains the file.
    QTest::newRow("an empty device is a usage error")
        << QStringList{"--port", "", "/tmp/x.zol"} << Info::Usage << "/tmp/x.zol"
        << "";
    // The error is sticky: -p with a valid file would normally give FilePrint, but must not hide
    // the earlier mistake.
    QTest::newRow("a later print form keeps the usage error")
        << QStringList{"--port=", "-p", "/tmp/x.zol"} << Info::Usage << "/tmp/x.zol"
        << "";
    QTest::newRow("--help after a usage error is help")
        << QStringList{"--port=", "--help"} << Info::Help << ""
        << "";
    // The extra name is dropped like any second file name; only -pt reads the names after the file
    // as a printer target.
    QTest::newRow("--port is not a print flag")
        << QStringList{"--port", "/dev/ttyS1", "/tmp/x.zol", "more"} << Info::FileOpen
        << "/tmp/x.zol"
        << "/dev/ttyS1";
}

void tst_CommandLine::portDevice()
{
    QFETCH(QStringList, arguments);
    QFETCH(Info::ShellCommand, command);
    QFETCH(QString, file);
    QFETCH(QString, device);

    CCommandLineInfo info;
    info.ParseCommandLine(arguments);
    QCOMPARE(info.m_nShellCommand, command);
    QCOMPARE(info.m_strFileName, file);
    QCOMPARE(info.m_portDevice, device);
    // The message is looked at only for usage errors, and only for the option it names, so its
    // wording may change without breaking these rows.
    if (command == Info::Usage)
        QVERIFY(info.m_usageError.contains("--port"));
}

void tst_CommandLine::logOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Info::ShellCommand>("command");
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<bool>("timestamps");
    QTest::addColumn<QString>("usageError");

    // The log file is expected exactly as typed, without the current directory in front, unlike
    // the document's name.
    QTest::newRow("--log takes the next argument as the file")
        << QStringList{"--log", "trace.zol"} << Info::FileNew << "trace.zol" << false << "";
    QTest::newRow("--log=FILE") << QStringList{"--log=/tmp/t.zol", "/tmp/x.zol"} << Info::FileOpen
                                << "/tmp/t.zol" << false << "";
    QTest::newRow("the file of --log is not the document's")
        << QStringList{"--log", "t.zol", "/tmp/x.zol"} << Info::FileOpen << "t.zol" << false << "";
    QTest::newRow("--log takes a file that begins with a dash")
        << QStringList{"--log", "-p"} << Info::FileNew << "-p" << false << "";
    QTest::newRow("--timestamps with --log")
        << QStringList{"--timestamps", "--log", "t.zol"} << Info::FileNew << "t.zol" << true << "";
    QTest::newRow("--log goes with -p") << QStringList{"-p", "/tmp/x.zol", "--log", "t.zol"}
                                        << Info::FilePrint << "t.zol" << false << "";
    QTest::newRow("--log at the end without its file")
        << QStringList{"--log"} << Info::Usage << "" << false << "--log needs a file name";
    QTest::newRow("--log= with an empty file")
        << QStringList{"--log=", "-p", "/tmp/x.zol"} << Info::Usage << "" << false
        << "--log needs a file name";
    // The flag stays set even though the command is refused, because the missing --log can be
    // known only after all arguments are read.
    QTest::newRow("--timestamps without --log") << QStringList{"--timestamps"} << Info::Usage << ""
                                                << true << "--timestamps needs --log CAPTURE";
    // The last column is a mere filler in rows that do not expect Usage, since logOptions() skips
    // the message for them.
    QTest::newRow("--help wins over a usage error")
        << QStringList{"--log=", "--help"} << Info::Help << "" << false << "";
    // Here --help is used up as the value of --log, so the result is FileNew; in the row above it
    // stands alone and wins.
    QTest::newRow("--log takes --help as its file, as getopt does")
        << QStringList{"--log", "--help"} << Info::FileNew << "--help" << false << "";
    // t.zol belongs to --log and cannot serve as the file to print, so -p is left without one. The
    // log file is kept all the same.
    QTest::newRow("a print form without its file is told as before")
        << QStringList{"-p", "--log", "t.zol"} << Info::Usage << "t.zol" << false
        << "-p needs the file";
}

void tst_CommandLine::logOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(Info::ShellCommand, command);
    QFETCH(QString, logFile);
    QFETCH(bool, timestamps);
    QFETCH(QString, usageError);

    CCommandLineInfo info;
    info.ParseCommandLine(arguments);
    QCOMPARE(info.m_nShellCommand, command);
    QCOMPARE(info.m_logFile, logFile);
    QCOMPARE(info.m_timestamps, timestamps);
    // The whole text is compared here, so a reworded message needs its row changed too.
    if (command == Info::Usage)
        QCOMPARE(info.m_usageError, usageError);
}

void tst_CommandLine::argumentsForQt_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("forQt");

    QTest::newRow("Qt's own options and the names reach Qt")
        << QStringList{"-reverse", "-style", "fusion", "x.zol"}
        << QStringList{"-reverse", "-style", "fusion", "x.zol"};
    // -reverse is a file name here. If it reached Qt, it would be obeyed as an option and flip the
    // layout direction.
    QTest::newRow("--log and its file do not")
        << QStringList{"--log", "-reverse", "x.zol"} << QStringList{"x.zol"};
    // A leaked -platform would make Qt take -style as the platform's name, so the device has to be
    // withheld together with --port.
    QTest::newRow("--port and its device do not")
        << QStringList{"--port", "-platform", "-style", "fusion"}
        << QStringList{"-style", "fusion"};
    QTest::newRow("--log=FILE, --port=DEVICE and --timestamps do not")
        << QStringList{"--log=-a", "--timestamps", "--port=-b", "-reverse"}
        << QStringList{"-reverse"};
    QTest::newRow("the print forms' names do") << QStringList{"-pt", "f", "printer", "d", "p"}
                                               << QStringList{"-pt", "f", "printer", "d", "p"};
    // The first -- is withheld along with what follows it, as names after it may look like Qt
    // options.
    QTest::newRow("nothing from -- on")
        << QStringList{"-p", "x.zol", "--", "-reverse", "--"} << QStringList{"-p", "x.zol"};
    QTest::newRow("--log at the end without its file")
        << QStringList{"-reverse", "--log"} << QStringList{"-reverse"};
}

void tst_CommandLine::argumentsForQt()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, forQt);

    CCommandLineInfo info;
    info.ParseCommandLine(arguments);
    QStringList given;
    // m_forQt holds positions in the parsed list, not strings, so it is meaningful only with the
    // same unchanged list. The order counts as well: a value such as fusion must still follow its
    // -style.
    for (const qsizetype i : info.m_forQt)
        given << arguments.at(i);
    QCOMPARE(given, forQt);
}

QTEST_APPLESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
