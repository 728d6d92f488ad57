// SPDX-License-Identifier: GPL-3.0-or-later

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The Debian package as a user gets it: CPack builds it from this build, lintian checks it, and
// dpkg installs it into a throw-away root (so that the machine's own system is left alone),
// where the program runs, the desktop entry, the icons and the manual pages are found, and from
// where dpkg removes it again without a trace.
//
// The throw-away root's package database holds the packages that zol depends on, copied from
// this machine's, so dpkg checks the dependencies for real. Installing needs root, as it does
// for a user.
class tst_DebPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileNameAndFields();
    void aptCanInstallIt();
    void lintianFindsNoErrors();
    void builtLikeDebian_data();
    void builtLikeDebian();
    void installs();
    void programsRun();
    void programsHardened();
    void desktopEntryValid();
    void iconInHicolorTheme_data();
    void iconInHicolorTheme();
    void manFindsThePages_data();
    void manFindsThePages();
    void removeLeavesNothing();

private:
    struct Result
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    static Result run(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    QString field(const QString& name) const;
    // Whether this build was compiled with dpkg-buildflags' flags (cmake/DebianBuildFlags.cmake).
    static bool builtWithDebianFlags() { return ZOL_DEBIAN_BUILDFLAGS_ACTIVE; }
    bool prepareRoot();
    QString dpkgAdmin() const { return m_root.filePath("var/lib/dpkg"); }
    // Every path below the root, outside dpkg's own database.
    QSet<QString> filesInRoot() const;
    QString inRoot(const QString& path) const { return m_root.filePath("usr/" + path); }

    QTemporaryDir m_work;
    QTemporaryDir m_root;
    QString m_package;
    // lintian's findings on the package, info tags included.
    Result m_lintian;
    QSet<QString> m_emptyRoot;
};

tst_DebPackage::Result tst_DebPackage::run(const QString& program, const QStringList& arguments,
                                           const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        result.err = program.toLocal8Bit() + " did not finish";
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

void tst_DebPackage::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("installing a Debian package needs root");
    QVERIFY(m_work.isValid() && m_root.isValid());
    const QString build = QCoreApplication::applicationDirPath() + "/..";
    const Result cpack =
        run("cpack", {"-G", "DEB", "--config", build + "/CPackConfig.cmake", "-B", m_work.path()});
    QVERIFY2(cpack.exitCode == 0, cpack.out + cpack.err);
    const QStringList packages = QDir(m_work.path()).entryList({"*.deb"}, QDir::Files);
    QCOMPARE(packages.size(), 1);
    m_package = m_work.filePath(packages.first());
    // lintian leaves a cache of its own in TMPDIR: the work folder, which goes with the test.
    QProcessEnvironment lintianEnv = QProcessEnvironment::systemEnvironment();
    lintianEnv.insert("TMPDIR", m_work.path());
    m_lintian = run("lintian", {"--display-info", m_package}, lintianEnv);
    QVERIFY(prepareRoot());
    m_emptyRoot = filesInRoot();
}

QString tst_DebPackage::field(const QString& name) const
{
    return QString::fromUtf8(run("dpkg-deb", {"--field", m_package, name}).out).trimmed();
}

void tst_DebPackage::fileNameAndFields()
{
    const QString arch = QString::fromUtf8(run("dpkg", {"--print-architecture"}).out).trimmed();
    QCOMPARE(QFileInfo(m_package).fileName(),
             QStringLiteral("zol_" ZOL_VERSION "_%1.deb").arg(arch));
    QCOMPARE(field("Package"), QStringLiteral("zol"));
    QCOMPARE(field("Version"), QStringLiteral(ZOL_VERSION));
    const QStringList depends = field("Depends").split(QRegularExpression(",\\s*"));
    // The fonts the log is drawn in, and the libraries dpkg-shlibdeps found in the binaries.
    for (const QString& needed :
         QStringList{"fonts-liberation", "fonts-freefont-ttf", "libqt6widgets6",
                     "libqt6printsupport6", "libcups2", "libacl1", "libattr1", "libc6"}) {
        QVERIFY2(depends.indexOf(QRegularExpression("^" + needed + "( \\(.*\\))?$")) >= 0,
                 qPrintable(needed + " missing from " + depends.join(", ")));
    }
    const QString description = field("Description");
    QVERIFY2(description.contains("AT+ZV") && description.contains("serial port"),
             qPrintable(description));
}

void tst_DebPackage::aptCanInstallIt()
{
    // apt resolves the dependencies as on a user's machine; -s changes nothing.
    const Result apt =
        run("apt-get", {"install", "--simulate", "--no-install-recommends", m_package});
    QVERIFY2(apt.exitCode == 0, apt.out + apt.err);
    QVERIFY2(apt.out.contains("Inst zol (" ZOL_VERSION), apt.out);
}

void tst_DebPackage::lintianFindsNoErrors()
{
    const Result& lintian = m_lintian;
    const QStringList findings = QString::fromUtf8(lintian.out)
                                     .split('\n', Qt::SkipEmptyParts)
                                     .filter(QRegularExpression("^[EW]: "));
    QFile notes(QStringLiteral(ZOL_TEST_SOURCE_DIR "/../docs/packaging.md"));
    QVERIFY(notes.open(QIODevice::ReadOnly));
    const QString explained = QString::fromUtf8(notes.readAll());
    for (const QString& finding : findings) {
        QVERIFY2(!finding.startsWith("E: "), qPrintable(finding));
        // A warning stays only when docs/packaging.md says why: "W: zol: <tag> <where>".
        const QString tag = finding.section(' ', 2, 2);
        QVERIFY2(explained.contains("`" + tag + "`"), qPrintable("unexplained: " + finding));
    }
    QVERIFY2(lintian.exitCode == 0, lintian.out + lintian.err);
}

void tst_DebPackage::builtLikeDebian_data()
{
    QTest::addColumn<QString>("tag");
    // Whether the tag is about the compiler's and linker's flags (or about the stripping).
    QTest::addColumn<bool>("fromBuildFlags");
    // Each an info tag: lintian passes the package all the same.
    QTest::newRow("bound at start (-z now)") << "hardening-no-bindnow" << true;
    QTest::newRow("fortified functions") << "hardening-no-fortify-functions" << true;
    QTest::newRow("no .comment section") << "binary-has-unneeded-section" << false;
}

void tst_DebPackage::builtLikeDebian()
{
    QFETCH(QString, tag);
    QFETCH(bool, fromBuildFlags);
    if (fromBuildFlags && !builtWithDebianFlags())
        QSKIP("this build (sanitized, Debug or ZOL_DEBIAN_BUILDFLAGS=OFF) has no Debian flags");
    QVERIFY2(m_lintian.exitCode == 0, m_lintian.out + m_lintian.err);
    QVERIFY2(!m_lintian.out.contains(": " + tag.toUtf8() + " "), m_lintian.out);
}

bool tst_DebPackage::prepareRoot()
{
    QDir admin(dpkgAdmin());
    for (const char* folder : {"info", "updates", "triggers"}) {
        if (!admin.mkpath(folder))
            return false;
    }
    QFile(admin.filePath("available")).open(QIODevice::WriteOnly);
    // The packages zol depends on, as this machine has them installed: their entries in dpkg's
    // status and an empty list of files for each. One that is not installed here stays out, and
    // dpkg then refuses the package as it would on a user's machine.
    QStringList depends = field("Depends").split(QRegularExpression("[,|]"));
    for (QString& dependency : depends)
        dependency = dependency.section('(', 0, 0).trimmed();
    const Result status = run("dpkg-query", QStringList{"--status"} + depends);
    const Result names =
        run("dpkg-query", QStringList{"--show", "--showformat=${binary:Package}\n"} + depends);
    QFile statusFile(admin.filePath("status"));
    if (!statusFile.open(QIODevice::WriteOnly) ||
        statusFile.write(status.out) != status.out.size()) {
        return false;
    }
    for (const QString& name : QString::fromUtf8(names.out).split('\n', Qt::SkipEmptyParts)) {
        if (!QFile(admin.filePath("info/" + name + ".list")).open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

QSet<QString> tst_DebPackage::filesInRoot() const
{
    QSet<QString> paths;
    QDirIterator it(m_root.path(),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next().mid(m_root.path().size());
        if (!path.startsWith("/var/lib/dpkg/"))
            paths.insert(path);
    }
    return paths;
}

void tst_DebPackage::installs()
{
    const Result dpkg = run("dpkg", {"--root=" + m_root.path(), "--install", m_package});
    QVERIFY2(dpkg.exitCode == 0, dpkg.out + dpkg.err);
    const Result listed = run("dpkg", {"--root=" + m_root.path(), "--listfiles", "zol"});
    for (const char* path : {"/usr/bin/zol", "/usr/bin/zol-simmodule",
                             "/usr/share/doc/zol/copyright", "/usr/share/doc/zol/changelog.gz"}) {
        QVERIFY2(listed.out.contains(QByteArray(path) + '\n'), path);
        QVERIFY2(QFileInfo::exists(m_root.path() + path), path);
    }
    // The licence, named as Debian's machine-readable format asks, its text left to the system.
    QFile copyright(m_root.filePath("usr/share/doc/zol/copyright"));
    QVERIFY(copyright.open(QIODevice::ReadOnly));
    const QByteArray terms = copyright.readAll();
    QVERIFY2(terms.startsWith("Format: https://www.debian.org/doc/packaging-manuals/"), terms);
    QVERIFY2(terms.contains("\nLicense: GPL-3+\n"), terms);
    QVERIFY2(terms.contains("/usr/share/common-licenses/GPL-3"), terms);
}

void tst_DebPackage::programsRun()
{
    const Result zol = run(inRoot("bin/zol"), {"--version"});
    QCOMPARE(zol.exitCode, 0);
    QVERIFY2(zol.out.startsWith("zol " ZOL_VERSION "\n"), zol.out);
    QVERIFY2(zol.out.contains("\nLicense GPL-3.0-or-later: "), zol.out);
    const Result simulator = run(inRoot("bin/zol-simmodule"), {"--help"});
    QCOMPARE(simulator.exitCode, 0);
    QVERIFY2(simulator.out.startsWith("Usage: zol-simmodule"), simulator.out);
}

void tst_DebPackage::programsHardened()
{
    if (!builtWithDebianFlags())
        QSKIP("this build (sanitized, Debug or ZOL_DEBIAN_BUILDFLAGS=OFF) has no Debian flags");
    // PIE, stack protector, fortified functions, relro, immediate binding. Control-flow
    // protection (-fcf-protection) is not among the flags that Debian 12 builds amd64 with.
    const Result check = run("hardening-check",
                             {"--nocfprotection", inRoot("bin/zol"), inRoot("bin/zol-simmodule")});
    QVERIFY2(check.exitCode == 0, check.out + check.err);
}

void tst_DebPackage::desktopEntryValid()
{
    const Result validate =
        run("desktop-file-validate", {inRoot("share/applications/zol.desktop")});
    QVERIFY2(validate.exitCode == 0 && validate.out.isEmpty(), validate.out + validate.err);
}

void tst_DebPackage::iconInHicolorTheme_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16 pixels") << 16;
    QTest::newRow("32 pixels") << 32;
}

void tst_DebPackage::iconInHicolorTheme()
{
    QFETCH(int, size);
    // Looked up by name as a desktop does: the hicolor theme over the root's share/ and the
    // system's (which holds the theme's index).
    QIcon::setThemeSearchPaths({inRoot("share/icons"), "/usr/share/icons"});
    QIcon::setThemeName("hicolor");
    const QIcon icon = QIcon::fromTheme("zol");
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    const QImage image = icon.pixmap(size, size).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    QImage installed;
    QVERIFY(
        installed.load(inRoot(QStringLiteral("share/icons/hicolor/%1x%1/apps/zol.png").arg(size))));
    QCOMPARE(image.convertToFormat(QImage::Format_ARGB32),
             installed.convertToFormat(QImage::Format_ARGB32));
}

void tst_DebPackage::manFindsThePages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zol(1)") << "zol"
                            << "ZOL_COM1";
    QTest::newRow("zol-simmodule(1)") << "zol-simmodule"
                                      << "pseudo-terminal";
}

void tst_DebPackage::manFindsThePages()
{
    QFETCH(QString, page);
    QFETCH(QString, expected);
    const QString manPath = inRoot("share/man");
    const Result where = run("man", {"--manpath=" + manPath, "--where", "1", page});
    QCOMPARE(QString::fromUtf8(where.out).trimmed(), manPath + "/man1/" + page + ".1.gz");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MANPAGER", "cat");
    env.insert("MANWIDTH", "80");
    const Result shown = run("man", {"--manpath=" + manPath, "1", page}, env);
    QVERIFY2(shown.exitCode == 0 && shown.err.isEmpty(), shown.err);
    QVERIFY(shown.out.contains(expected.toUtf8()));
    QVERIFY(shown.out.contains("zol " ZOL_VERSION));
}

void tst_DebPackage::removeLeavesNothing()
{
    const Result dpkg = run("dpkg", {"--root=" + m_root.path(), "--remove", "zol"});
    QVERIFY2(dpkg.exitCode == 0, dpkg.out + dpkg.err);
    QCOMPARE(filesInRoot(), m_emptyRoot);
    const Result status = run("dpkg-query", {"--admindir=" + dpkgAdmin(), "--show",
                                             "--showformat=${db:Status-Abbrev}", "zol"});
    // Nothing of it is left, not even configuration files: dpkg forgets it.
    QVERIFY2(status.exitCode != 0 || status.out.startsWith("un"), status.out + status.err);
}

QTEST_MAIN(tst_DebPackage)
#include "tst_debpackage.moc"
