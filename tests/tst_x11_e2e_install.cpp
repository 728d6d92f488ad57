// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ZolSession.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// cmake --install of the build this test belongs to, into a fresh prefix: the programs in bin/,
// a desktop entry that the desktop accepts and whose command starts the installed program, the
// icon in the hicolor theme.
class tst_E2EInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programRunsFromBin();
    void desktopEntryStartsIt();
    void iconsAtBothSizes_data();
    void iconsAtBothSizes();

private:
    QTemporaryDir m_prefix;
};

void tst_E2EInstall::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    const QString build = QCoreApplication::applicationDirPath() + "/..";
    QByteArray output;
    QVERIFY2(ZolSession::run({"cmake", "--install", build, "--prefix", m_prefix.path()}, &output),
             output.constData());
}

void tst_E2EInstall::programRunsFromBin()
{
    const QFileInfo zol(m_prefix.filePath("bin/zol"));
    QVERIFY(zol.isExecutable());
    QByteArray output;
    QVERIFY(ZolSession::run({zol.filePath(), "--version"}, &output));
    QVERIFY2(output.startsWith("zol "), output.constData());
    // The simulated module goes with it, for trying zol without hardware.
    const QFileInfo simulator(m_prefix.filePath("bin/zol-simmodule"));
    QVERIFY(simulator.isExecutable());
    QVERIFY(ZolSession::run({simulator.filePath(), "--help"}, &output));
    QVERIFY2(output.startsWith("Usage: zol-simmodule"), output.constData());
}

void tst_E2EInstall::desktopEntryStartsIt()
{
    const QString entry = m_prefix.filePath("share/applications/zol.desktop");
    QVERIFY(QFileInfo::exists(entry));
    QByteArray complaints;
    QVERIFY2(ZolSession::run({"desktop-file-validate", entry}, &complaints),
             complaints.constData());
    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup("Desktop Entry");
    QCOMPARE(desktop.value("Type").toString(), QStringLiteral("Application"));
    QCOMPARE(desktop.value("Name").toString(), QStringLiteral("zol"));
    QCOMPARE(desktop.value("Icon").toString(), QStringLiteral("zol"));
    QCOMPARE(desktop.value("Terminal").toString(), QStringLiteral("false"));
    // The command is the installed program's name, found on PATH, with an optional file.
    const QStringList exec = desktop.value("Exec").toString().split(QLatin1Char(' '));
    QCOMPARE(exec, (QStringList{"zol", "%f"}));

    // Started as a desktop does, with the prefix's bin/ first on PATH and no file for %f, the
    // installed program shows its window and its panel.
    const QString program =
        QStandardPaths::findExecutable(exec.first(), {m_prefix.filePath("bin")});
    QCOMPARE(program, m_prefix.filePath("bin/zol"));
    ZolSession session;
    session.setProgram(program);
    QVERIFY(session.launch());
    QCOMPARE(session.windowName(session.mainWindow()), QString(ZolSession::PORT_CAPTION));
    // Ended as a desktop's logout ends it. Alt+F4 sent this soon after the start can reach zol
    // as a plain key, openbox's binding missing it; the closing keys have their own test.
    ::kill(pid_t(session.pid()), SIGTERM);
    QCOMPARE(session.waitForExit(), 0);
}

void tst_E2EInstall::iconsAtBothSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16 pixels") << 16;
    QTest::newRow("32 pixels") << 32;
}

void tst_E2EInstall::iconsAtBothSizes()
{
    QFETCH(int, size);
    const QString path =
        m_prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/zol.png").arg(size));
    QImage icon;
    QVERIFY2(icon.load(path, "PNG"), qPrintable(path));
    QCOMPARE(icon.size(), QSize(size, size));
    // The picture is bright blue on white, as the program's own icon.
    QSet<QRgb> colours;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            colours.insert(icon.pixel(x, y) | 0xFF000000u);
    }
    QVERIFY(colours.contains(qRgb(255, 255, 255)));
    QVERIFY(colours.contains(qRgb(0, 0, 255)));
}

QTEST_MAIN(tst_E2EInstall)
#include "tst_x11_e2e_install.moc"
