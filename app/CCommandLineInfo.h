// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. Arguments are read in order: one that begins with "-" is a
// flag, any other a file name; the first file name is the document's file. After "--" every
// argument is a name.
//   zol [--port DEVICE] [FILE]            open FILE, or start with an empty log
//   zol -p FILE                           print FILE on the default printer, then end
//   zol -pt FILE PRINTER DRIVER PORT      print FILE on PRINTER, then end
//   zol -h | --help | --version
// --port DEVICE (or --port=DEVICE), --log FILE (or --log=FILE) and --timestamps go with any
// of the first three forms.
// Other flags have no effect; a second file name is ignored.
class CCommandLineInfo
{
public:
    // Usage: the command line cannot be carried out (a print form short of its names, --port
    // without a device, --log without its file); the reason is in m_usageError.
    enum ShellCommand
    {
        FileNew,
        FileOpen,
        FilePrint,
        FilePrintTo,
        Help,
        Version,
        Usage
    };

    void ParseCommandLine(const QStringList& arguments);

    ShellCommand m_nShellCommand = FileNew;
    // The file named, freed of surrounding double quotes and made a full path.
    QString m_strFileName;
    QString m_strPrinterName;
    QString m_strDriverName;
    QString m_strPortName;
    // --port: the device of COM1 for this run, as named; empty for none.
    QString m_portDevice;
    // --log: the file that captures the log, as named; empty for none. --timestamps.
    QString m_logFile;
    bool m_timestamps = false;
    // Why the command line is a usage error, as "-p needs the file".
    QString m_usageError;
    // The arguments (their indexes, in order) that Qt may read its own options from (-reverse,
    // -platform NAME ...): not --port, --log and --timestamps with their values, which are
    // zol's whatever they look like, and none from "--" on, where every argument is a name.
    QList<qsizetype> m_forQt;

    static QString usageText();
    // What --version prints: the version, the copyright and the licence.
    static QString versionText();

private:
    // --port DEVICE or --port=DEVICE at arguments[i] (i moves past a DEVICE taken); false for
    // any other flag.
    bool takePortOption(const QStringList& arguments, qsizetype& i);
    // --log FILE, --log=FILE or --timestamps at arguments[i] (i moves past a FILE taken);
    // false for any other flag.
    bool takeCaptureOption(const QStringList& arguments, qsizetype& i);
    // option VALUE or option=VALUE at arguments[i] into value (i moves past a VALUE taken); a
    // usage error that says missing when the VALUE is empty or the command line ended; false
    // for any other flag.
    bool takeValueOption(const QStringList& arguments, qsizetype& i, QLatin1String option,
                         QString& value, const QString& missing);
    void setUsageError(const QString& error);
    void parseFlag(const QString& flag);
    void parseName(const QString& name);
    static QString unquote(const QString& text);

    int m_namesTaken = 0;
};
