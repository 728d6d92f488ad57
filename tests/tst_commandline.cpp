// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CCommandLineInfo.h"

#include <QDir>
#include <QtTest>

class tst_CommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

using Info = CCommandLineInfo;
Q_DECLARE_METATYPE(CCommandLineInfo::ShellCommand)

void tst_CommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Info::ShellCommand>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("printer");

    const QString cwd = QDir::currentPath();
    QTest::newRow("no argument starts a new log") << QStringList{} << Info::FileNew << ""
                                                  << "";
    QTest::newRow("a relative name becomes a full path")
        << QStringList{"log.zol"} << Info::FileOpen << cwd + "/log.zol"
        << "";
    QTest::newRow("an absolute name stays")
        << QStringList{"/tmp/a b.zol"} << Info::FileOpen << "/tmp/a b.zol"
        << "";
    QTest::newRow("surrounding quotes are dropped, spaces kept")
        << QStringList{"\"/tmp/with space.zol\""} << Info::FileOpen << "/tmp/with space.zol"
        << "";
    QTest::newRow("a second file name is ignored")
        << QStringList{"/tmp/one.zol", "/tmp/two.zol"} << Info::FileOpen << "/tmp/one.zol"
        << "";
    QTest::newRow("-p prints the file")
        << QStringList{"-p", "/tmp/x.zol"} << Info::FilePrint << "/tmp/x.zol"
        << "";
    QTest::newRow("flags are not case sensitive")
        << QStringList{"-P", "/tmp/x.zol"} << Info::FilePrint << "/tmp/x.zol"
        << "";
    QTest::newRow("-pt takes file, printer, driver and port")
        << QStringList{"-pt", "/tmp/x.zol", "Queue", "drv", "port"} << Info::FilePrintTo
        << "/tmp/x.zol"
        << "Queue";
    QTest::newRow("an unknown flag has no effect")
        << QStringList{"-Embedding", "/tmp/x.zol"} << Info::FileOpen << "/tmp/x.zol"
        << "";
    QTest::newRow("a slash begins a path, not a flag")
        << QStringList{"/p"} << Info::FileOpen << "/p"
        << "";
    QTest::newRow("an empty argument is no file name")
        << QStringList{"", "\"\"", "/tmp/x.zol"} << Info::FileOpen << "/tmp/x.zol"
        << "";
    QTest::newRow("-p without a file is a usage error") << QStringList{"-p"} << Info::Usage << ""
                                                        << "";
    QTest::newRow("-pt without a file is a usage error") << QStringList{"-pt"} << Info::Usage << ""
                                                         << "";
    QTest::newRow("--help") << QStringList{"--help", "/tmp/x.zol"} << Info::Help << "/tmp/x.zol"
                            << "";
    QTest::newRow("--version") << QStringList{"--version"} << Info::Version << ""
                               << "";
}

void tst_CommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(Info::ShellCommand, command);
    QFETCH(QString, file);
    QFETCH(QString, printer);

    CCommandLineInfo info;
    info.ParseCommandLine(arguments);
    QCOMPARE(info.m_nShellCommand, command);
    QCOMPARE(info.m_strFileName, file);
    QCOMPARE(info.m_strPrinterName, printer);
}

QTEST_APPLESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
