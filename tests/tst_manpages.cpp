// SPDX-License-Identifier: GPL-3.0-or-later

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// The manual pages as this build installs them: groff renders them without a warning, and each
// lists exactly the options that its program's --help lists, its SYNOPSIS those of the usage.
class tst_ManPages : public QObject
{
    Q_OBJECT

private slots:
    void rendersWithoutWarnings_data();
    void rendersWithoutWarnings();
    void optionsMatchHelp_data();
    void optionsMatchHelp();
    void synopsisMatchesUsage_data();
    void synopsisMatchesUsage();

private:
    static void addPages();
    static QString pagePath(const QString& page);
    // The option names ("-p", "--help") that stand in a text.
    static QSet<QString> optionsIn(const QString& text);
    // The tags of the page's OPTIONS section, as plain text.
    static QString optionTags(const QString& source);
    // The lines of a section, font and minus escapes removed.
    static QString sectionText(const QString& source, const QString& section);
    static QString helpOf(const QString& program);
};

void tst_ManPages::addPages()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("program");
    QTest::newRow("zol(1)") << "zol"
                            << "zol";
    QTest::newRow("zol-simmodule(1)") << "zol-simmodule"
                                      << "tools/zol-simmodule";
}

QString tst_ManPages::pagePath(const QString& page)
{
    return QCoreApplication::applicationDirPath() + "/../man/" + page + ".1";
}

void tst_ManPages::rendersWithoutWarnings_data()
{
    addPages();
}

void tst_ManPages::rendersWithoutWarnings()
{
    QFETCH(QString, page);
    QProcess groff;
    groff.start("groff", {"-ww", "-z", "-man", pagePath(page)});
    QVERIFY(groff.waitForFinished(20000));
    QCOMPARE(groff.exitCode(), 0);
    QCOMPARE(groff.readAllStandardError(), QByteArray());
}

QSet<QString> tst_ManPages::optionsIn(const QString& text)
{
    // A dash that starts a word: not the one inside "pseudo-terminal" or "/dev/ttyS<n-1>".
    static const QRegularExpression option("(?<![\\w<>/-])--?[a-zA-Z][a-zA-Z-]*");
    QSet<QString> names;
    for (auto it = option.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured());
    return names;
}

QString tst_ManPages::optionTags(const QString& source)
{
    const QStringList lines = source.split('\n');
    QString tags;
    bool inOptions = false;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(".SH"))
            inOptions = lines[i] == ".SH OPTIONS";
        else if (inOptions && lines[i] == ".TP" && i + 1 < lines.size())
            tags += lines[i + 1] + '\n';
    }
    // man(7) escapes: \- is a minus sign, \fB and the like switch fonts.
    tags.replace("\\-", "-");
    tags.remove(QRegularExpression("\\\\f[BIRP]"));
    return tags;
}

QString tst_ManPages::sectionText(const QString& source, const QString& section)
{
    QString text;
    bool inSection = false;
    for (const QString& line : source.split('\n')) {
        if (line.startsWith(".SH"))
            inSection = line == ".SH " + section;
        else if (inSection)
            text += line + '\n';
    }
    text.replace("\\-", "-");
    text.remove(QRegularExpression("\\\\f[BIRP]"));
    return text;
}

QString tst_ManPages::helpOf(const QString& program)
{
    QProcess help;
    help.start(QCoreApplication::applicationDirPath() + "/../" + program, {"--help"});
    if (!help.waitForFinished(10000) || help.exitCode() != 0)
        return QString();
    return QString::fromUtf8(help.readAllStandardOutput());
}

void tst_ManPages::optionsMatchHelp_data()
{
    addPages();
}

void tst_ManPages::optionsMatchHelp()
{
    QFETCH(QString, page);
    QFETCH(QString, program);
    const QSet<QString> helpOptions = optionsIn(helpOf(program));
    QVERIFY(helpOptions.contains("--help"));

    QFile source(pagePath(page));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QSet<QString> pageOptions = optionsIn(optionTags(QString::fromUtf8(source.readAll())));
    QCOMPARE(pageOptions, helpOptions);
}

void tst_ManPages::synopsisMatchesUsage_data()
{
    addPages();
}

void tst_ManPages::synopsisMatchesUsage()
{
    QFETCH(QString, page);
    QFETCH(QString, program);
    // The usage: the help's first lines, up to the first empty one.
    const QString usage = helpOf(program).section("\n\n", 0, 0);
    QVERIFY2(usage.startsWith("Usage: "), qPrintable(usage));
    QFile source(pagePath(page));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString synopsis = sectionText(QString::fromUtf8(source.readAll()), "SYNOPSIS");
    QCOMPARE(optionsIn(synopsis), optionsIn(usage));
}

QTEST_MAIN(tst_ManPages)
#include "tst_manpages.moc"
