// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CCommandLineInfo.h"

#include <QFileInfo>

// Turns the argument list into one command plus its names and option values, in a single
// left-to-right pass followed by checks that need the whole line. Each argument outside "--" is
// tried as a name, then as an option with a value, and last as a plain flag; names fill the file,
// printer, driver and port slots by position. The command doubles as the error state: once it is
// Usage, only help or version can replace it. Results and the name count accumulate in the object
// and are not reset, so each command line needs a fresh object.
void CCommandLineInfo::ParseCommandLine(const QStringList& arguments)
{
    // "--" ends the flags, so that a file whose name begins with "-" can be named.
    bool flagsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (flagsEnded || !argument.startsWith(QLatin1Char('-'))) {
            // An argument that is empty once unquoted takes no slot, so -pt with "" for its driver
            // counts three names and fails the check for four.
            if (!unquote(argument).isEmpty())
                parseName(argument);
            if (!flagsEnded)
                m_forQt.append(i); // it may be the value of one of Qt's options
        } else if (argument == QLatin1String("--")) {
            flagsEnded = true;
        } else if (!takePortOption(arguments, i) && !takeCaptureOption(arguments, i)) {
            // The value options have already moved i past a separate value, so that value is
            // neither read as a name nor passed to Qt. With --port /dev/ttyUSB0 a.zol, i goes from
            // 0 to 1 here and the loop goes on at 2.
            parseFlag(argument);
            m_forQt.append(i);
        }
    }
    // Only FileNew is promoted, so a name never displaces a print form, help or an error.
    if (m_nShellCommand == FileNew && !m_strFileName.isEmpty())
        m_nShellCommand = FileOpen;
    if (m_nShellCommand == FilePrint && m_strFileName.isEmpty())
        setUsageError(QStringLiteral("-p needs the file"));
    else if (m_nShellCommand == FilePrintTo && m_namesTaken < 4)
        setUsageError(QStringLiteral("-pt needs the file, the printer, the driver and the port"));
    // Checked after the loop, so --timestamps may stand before or after --log.
    if (m_timestamps && m_logFile.isEmpty())
        setUsageError(QStringLiteral("--timestamps needs --log CAPTURE"));
    if (m_nShellCommand != FilePrintTo) {
        // Without the print-to flag, names after the file's are ignored.
        m_strPrinterName.clear();
        m_strDriverName.clear();
        m_strPortName.clear();
    }
}

bool CCommandLineInfo::takePortOption(const QStringList& arguments, qsizetype& i)
{
    return takeValueOption(arguments, i, QLatin1String("--port"), m_portDevice,
                           QStringLiteral("--port needs a device"));
}

bool CCommandLineInfo::takeCaptureOption(const QStringList& arguments, qsizetype& i)
{
    // Matches the whole argument only, and takes no value, so i stays where it is.
    if (arguments.at(i) == QLatin1String("--timestamps")) {
        m_timestamps = true;
        return true;
    }
    return takeValueOption(arguments, i, QLatin1String("--log"), m_logFile,
                           QStringLiteral("--log needs a file name"));
}

bool CCommandLineInfo::takeValueOption(const QStringList& arguments, qsizetype& i,
                                       QLatin1String option, QString& value, const QString& missing)
{
    const QString& argument = arguments.at(i);
    QString taken;
    if (argument == option) {
        // The next argument is the value whatever it looks like, as getopt takes an option's.
        if (i + 1 < arguments.size())
            taken = arguments.at(++i);
    } else if (argument.size() > option.size() && argument.startsWith(option) &&
               argument.at(option.size()) == QLatin1Char('=')) {
        // For --port=X the option is 6 characters long, "=" is at index 6 and the value starts at
        // 7. Something like --portable has another character at index 6 and is not taken.
        taken = argument.mid(option.size() + 1);
    } else {
        return false;
    }
    // A missing value leaves an earlier one in place; when an option is repeated, the last
    // non-empty value wins.
    if (taken.isEmpty())
        setUsageError(missing);
    else
        value = taken;
    // True even after an error: the argument was this option, so it must not go on to parseFlag or
    // to Qt.
    return true;
}

void CCommandLineInfo::setUsageError(const QString& error)
{
    if (m_nShellCommand == Help || m_nShellCommand == Version || m_nShellCommand == Usage)
        return; // the first error is the one told
    m_nShellCommand = Usage;
    m_usageError = error;
}

void CCommandLineInfo::parseFlag(const QString& flag)
{
    // Whichever of help and version comes first stays.
    if (m_nShellCommand == Help || m_nShellCommand == Version)
        return;
    if (flag == QLatin1String("--help") || flag == QLatin1String("-h"))
        m_nShellCommand = Help;
    else if (flag == QLatin1String("--version"))
        m_nShellCommand = Version;
    else if (m_nShellCommand == Usage)
        return; // a print form does not hide an error before it
    else if (flag.compare(QLatin1String("-p"), Qt::CaseInsensitive) == 0)
        m_nShellCommand = FilePrint;
    else if (flag.compare(QLatin1String("-pt"), Qt::CaseInsensitive) == 0)
        m_nShellCommand = FilePrintTo;
    // Any other flag served shell registration, automation or DDE, none of which zol offers.
}

void CCommandLineInfo::parseName(const QString& name)
{
    const QString text = unquote(name);
    // The count keeps rising past the fourth name, which sends extras to default and lets the -pt
    // check see how many came.
    switch (m_namesTaken++) {
    case 0:
        // Made absolute against the current folder at parse time: a.zol given in /tmp becomes
        // /tmp/a.zol.
        m_strFileName = QFileInfo(text).absoluteFilePath();
        break;
    case 1:
        m_strPrinterName = text;
        break;
    case 2:
        m_strDriverName = text;
        break;
    case 3:
        m_strPortName = text;
        break;
    default:
        break;
    }
}

QString CCommandLineInfo::unquote(const QString& text)
{
    // The size test keeps a lone quote, which both starts and ends the text, as it is. Only one
    // pair is removed.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2);
    return text;
}

QString CCommandLineInfo::usageText()
{
    return QStringLiteral(
        "Usage: zol [--port DEVICE] [--log CAPTURE [--timestamps]] [FILE]\n"
        "       zol -p FILE\n"
        "       zol -pt FILE PRINTER DRIVER PORT\n"
        "       zol -h | --help | --version\n"
        "\n"
        "A terminal for an AT+ZV Bluetooth module on serial port COM1 (115200 baud, 8N1).\n"
        "\n"
        "  FILE        a log (.zol) to show at start; the module's output follows it\n"
        "  --port DEVICE, --port=DEVICE\n"
        "              use DEVICE as COM1 for this run, whatever ZOL_COM1 says; a device\n"
        "              that is not there yet is waited for\n"
        "  -p FILE     print FILE on the default printer, then end\n"
        "  -pt FILE PRINTER DRIVER PORT\n"
        "              print FILE on PRINTER (DRIVER and PORT are accepted and unused)\n"
        "  --log CAPTURE, --log=CAPTURE\n"
        "              add everything that enters the log after start-up to the end of\n"
        "              CAPTURE as it arrives: received text as shown, TX: and TX failed\n"
        "              lines, every line zol adds; not the FILE shown at start, not typing\n"
        "              or edits, not a Clear (the capture keeps what was cleared);\n"
        "              a Save onto CAPTURE, by any name, is refused.\n"
        "              Accepted and unused with -p and -pt, which open no port\n"
        "  --timestamps\n"
        "              with --log: start each line of CAPTURE with the local time its\n"
        "              first byte arrived, as [2027-01-03 14:05:09.123]\n"
        "  -h, --help  show this text\n"
        "  --version   show the version\n"
        "  --          end of the options: a FILE after it may begin with -\n"
        "\n"
        "COM<n> is the device named by the environment variable ZOL_COM<n>,\n"
        "or /dev/ttyS<n-1> when it is not set: ZOL_COM1=/dev/ttyUSB0 zol\n"
        "(for COM1, --port wins over the variable)\n"
        "A port that closes (unplugged, held by another program) is opened again\n"
        "by itself as soon as it can be.\n"
        "For a desktop session, and the rest: man zol\n");
}

QString CCommandLineInfo::versionText()
{
    // ZOL_VERSION must be a string literal, since it is joined to its neighbours at compile time.
    return QStringLiteral("zol " ZOL_VERSION "\n"
                          "Copyright (C) 2026 the zol developers\n"
                          "License GPL-3.0-or-later: GNU GPL version 3 or later "
                          "<https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n");
}
