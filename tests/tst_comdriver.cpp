// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/ComDriver.h"
#include "support/FakeComGuard.h"

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

using Member = std::function<quint32(const DCB&)>;

// Every member of the settings record by name, as an unsigned number.
const QMap<QByteArray, Member>& dcbMembers()
{
    // Built once, on first use. Plain char members go through quint8 first: a signed 0xFF would
    // otherwise widen to 4294967295 instead of 255.
    static const QMap<QByteArray, Member> members = {
        {"DCBlength", [](const DCB& d) { return d.DCBlength; }},
        {"BaudRate", [](const DCB& d) { return d.BaudRate; }},
        {"fBinary", [](const DCB& d) { return quint32(d.fBinary); }},
        {"fParity", [](const DCB& d) { return quint32(d.fParity); }},
        {"fOutxCtsFlow", [](const DCB& d) { return quint32(d.fOutxCtsFlow); }},
        {"fOutxDsrFlow", [](const DCB& d) { return quint32(d.fOutxDsrFlow); }},
        {"fDtrControl", [](const DCB& d) { return quint32(d.fDtrControl); }},
        {"fDsrSensitivity", [](const DCB& d) { return quint32(d.fDsrSensitivity); }},
        {"fTXContinueOnXoff", [](const DCB& d) { return quint32(d.fTXContinueOnXoff); }},
        {"fOutX", [](const DCB& d) { return quint32(d.fOutX); }},
        {"fInX", [](const DCB& d) { return quint32(d.fInX); }},
        {"fErrorChar", [](const DCB& d) { return quint32(d.fErrorChar); }},
        {"fNull", [](const DCB& d) { return quint32(d.fNull); }},
        {"fRtsControl", [](const DCB& d) { return quint32(d.fRtsControl); }},
        {"fAbortOnError", [](const DCB& d) { return quint32(d.fAbortOnError); }},
        {"fDummy2", [](const DCB& d) { return quint32(d.fDummy2); }},
        {"wReserved", [](const DCB& d) { return quint32(d.wReserved); }},
        {"XonLim", [](const DCB& d) { return quint32(d.XonLim); }},
        {"XoffLim", [](const DCB& d) { return quint32(d.XoffLim); }},
        {"ByteSize", [](const DCB& d) { return quint32(d.ByteSize); }},
        {"Parity", [](const DCB& d) { return quint32(d.Parity); }},
        {"StopBits", [](const DCB& d) { return quint32(d.StopBits); }},
        {"XonChar", [](const DCB& d) { return quint32(quint8(d.XonChar)); }},
        {"XoffChar", [](const DCB& d) { return quint32(quint8(d.XoffChar)); }},
        {"ErrorChar", [](const DCB& d) { return quint32(quint8(d.ErrorChar)); }},
        {"EofChar", [](const DCB& d) { return quint32(quint8(d.EofChar)); }},
        {"EvtChar", [](const DCB& d) { return quint32(quint8(d.EvtChar)); }},
        {"wReserved1", [](const DCB& d) { return quint32(d.wReserved1); }},
    };
    return members;
}

// The calls of a successful open of COM1, in order. Tests for another port replace the first
// entry, and tests of a send or a failure add what must follow.
const QStringList OPEN_SEQUENCE = {"CreateFile COM1", "SetupComm 4096 4096", "PurgeComm 0x0f",
                                   "GetCommState 28", "SetCommState"};

// The values repeat every 251 bytes, which does not divide 1024: byte 1024 is 1024 - 4 * 251 = 20
// and not 0, so data taken from the wrong offset shows. NUL bytes occur, so compare with explicit
// lengths.
QByteArray pattern(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char(i % 251));
    return bytes;
}

// The errors of a failed port call, and whether each is a hang-up (the adapter unplugged, the
// peer gone), which closes the slot; any other failure keeps the port.
void addFailureRows()
{
    // Shared by the tests of a failed write, read and status query, so the three must agree on
    // which errors close the slot.
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("slotClosed");
    QTest::newRow("EAGAIN: ordinary failure, slot kept") << int(EAGAIN) << false;
    QTest::newRow("EINVAL: ordinary failure, slot kept") << int(EINVAL) << false;
    QTest::newRow("EIO: hung up, slot closed") << int(EIO) << true;
    QTest::newRow("ENXIO: device gone, slot closed") << int(ENXIO) << true;
    QTest::newRow("ENODEV: device gone, slot closed") << int(ENODEV) << true;
}

} // namespace

// The serial driver's functions over the recording fake beneath it: what each asks of the
// platform layer, in order, what it reports, and how it treats a failure or a hang-up.
class tst_ComDriver : public QObject
{
    Q_OBJECT

private slots:
    // Each test sets up its own FakeComGuard before its first call into the driver; that fake
    // records the calls and plays the ports.
    void openBuildsNameAndRunsSetup_data();
    void openBuildsNameAndRunsSetup();
    void openAppliesLineSettings_data();
    void openAppliesLineSettings();
    void openWithUnreadableSettingsStartsFromZero();
    void openOnOpenSlotDoesNothing();
    void refusedSettingsCloseSlotAgain();
    void failedOpen_data();
    void failedOpen();
    void writeOpensClosedSlotFirst();
    void writeSendsExactBytes_data();
    void writeSendsExactBytes();
    void writeFailure_data();
    void writeFailure();
    void writeKeepsWhatThePortDidNotTake_data();
    void writeKeepsWhatThePortDidNotTake();
    void restIsDropped_data();
    void restIsDropped();
    void queuedOutput_data();
    void queuedOutput();
    void setLineChangesStatus_data();
    void setLineChangesStatus();
    void setLineEdgeSequence();
    void setLineIgnoresPlatformFailures();
    void openAndCloseLeaveStatusAlone();
    void readTakesAtMost1024();
    void readWithNothingWaitingMakesNoRead();
    void readFailureGivesEmptyText_data();
    void readFailureGivesEmptyText();
    void statusFailure_data();
    void statusFailure();
    void hungUpPortIsReopenedByWrite();
    void nonzeroIndexesShareSlotOne();
    void closeTwice();
    void sendAfterFailedStartup();
};

void tst_ComDriver::openBuildsNameAndRunsSetup_data()
{
    // The port's number is the index plus one.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::newRow("index 0 is COM1") << 0 << "COM1";
    QTest::newRow("index 1 is COM2") << 1 << "COM2";
    QTest::newRow("index 9 is COM10, no leading zero") << 9 << "COM10";
}

void tst_ComDriver::openBuildsNameAndRunsSetup()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    FakeComGuard com;
    com->addPort(name);

    QVERIFY(ComOpen(index));

    // The setup after the first call is the same whatever the port, so only the name is exchanged.
    QStringList expected = OPEN_SEQUENCE;
    expected[0] = "CreateFile " + name;
    QCOMPARE(com->calls(), expected);
    QVERIFY(com->isOpen(name));
    // There are two handles: index 0 has the first, and other indexes have the second, so COM10 is
    // found in g_comHandle[1].
    QVERIFY(g_comHandle[index == 0 ? 0 : 1] != INVALID_HANDLE_VALUE);
}

void tst_ComDriver::openAppliesLineSettings_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<quint32>("expected");
    // The members that an open must set itself, whatever the device reported before.
    const QList<QPair<QByteArray, quint32>> set = {
        {"DCBlength", 28},
        {"BaudRate", 115200},
        {"fBinary", 1},
        {"fParity", 0},
        {"fOutxCtsFlow", 0},
        {"fOutxDsrFlow", 0},
        {"fDtrControl", DTR_CONTROL_ENABLE},
        {"fOutX", 0},
        {"fInX", 0},
        {"fRtsControl", RTS_CONTROL_ENABLE},
        {"XonLim", 100},
        {"XoffLim", 100},
        {"ByteSize", 8},
        {"Parity", NOPARITY},
        {"StopBits", ONESTOPBIT},
        {"XonChar", 0x11},
        {"XoffChar", 0x13},
    };
    for (const auto& [member, value] : set)
        QTest::newRow(member + " set") << member << value;
    // The members that an open must hand back as it read them. They are checked against the fake's
    // odd state, whose values a record filled from scratch would not match.
    QByteArrayList asRead = {"fDsrSensitivity", "fTXContinueOnXoff", "fErrorChar", "fNull"};
    asRead += {"fAbortOnError", "fDummy2", "wReserved", "ErrorChar", "EofChar", "EvtChar"};
    asRead += "wReserved1";
    const DCB odd = FakeComPlatform::oddState();
    for (const QByteArray& member : asRead)
        QTest::newRow(member + " as read") << member << dcbMembers().value(member)(odd);
    // 17 members set and 11 kept make the 28 in dcbMembers(), so a member added there has to be
    // put in one of the two lists.
    QCOMPARE(set.size() + asRead.size(), dcbMembers().size());
}

void tst_ComDriver::openAppliesLineSettings()
{
    QFETCH(QByteArray, member);
    QFETCH(quint32, expected);
    FakeComGuard com;

    QVERIFY(ComOpen(0));

    // Checked first, so that an open that applied no settings at all fails here and not as a wrong
    // member.
    QVERIFY(com->hasAppliedState());
    QCOMPARE(dcbMembers().value(member)(com->appliedState()), expected);
}

void tst_ComDriver::openWithUnreadableSettingsStartsFromZero()
{
    FakeComGuard com;
    com->setGetCommStateFails(true);

    QVERIFY(ComOpen(0));

    // A failed read of the settings does not end the open: SetCommState still follows in its usual
    // place.
    QCOMPARE(com->calls(), OPEN_SEQUENCE);
    const DCB applied = com->appliedState();
    QCOMPARE(applied.BaudRate, 115200u);
    QCOMPARE(applied.DCBlength, 28u);
    // This and the next three members are normally kept as read. With nothing read they must be 0
    // and not leftovers from memory.
    QCOMPARE(int(applied.fAbortOnError), 0);
    QCOMPARE(int(applied.fDummy2), 0);
    QCOMPARE(int(applied.EvtChar), 0);
    QCOMPARE(applied.wReserved1, quint16(0));
}

void tst_ComDriver::openOnOpenSlotDoesNothing()
{
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    // Input waiting at the second open: the purge in a repeated setup would throw it away, so the
    // read below also shows that no setup ran.
    com->feed("OK\r\n");
    com->clearCalls();

    QVERIFY(ComOpen(0));
    QVERIFY(com->calls().isEmpty());

    char* data = nullptr;
    QCOMPARE(ComRead(&data, 0), 4);
    // Built without a length, so this relies on the NUL that ComRead() puts after the data.
    QCOMPARE(QByteArray(data), QByteArray("OK\r\n"));
}

void tst_ComDriver::refusedSettingsCloseSlotAgain()
{
    FakeComGuard com;
    com->setSetCommStateFails(true);

    // Refused at the start-up open and at the open of a send alike: the port is closed again.
    QVERIFY(!ComOpen(0));
    QCOMPARE(com->calls(), OPEN_SEQUENCE + QStringList{"CloseHandle"});
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    com->clearCalls();
    // A send on a closed slot opens it first, so the refused settings are met again and the result
    // is 0 with no WriteFile.
    QCOMPARE(ComWrite("AT\r", 0), 0);
    QCOMPARE(com->calls(), OPEN_SEQUENCE + QStringList{"CloseHandle"});
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    QVERIFY(com->written().isEmpty());
    QCOMPARE(QString::fromStdString(comLastFailure(0)),
             "COM1 /dev/fake/COM1: " + QString::fromLocal8Bit(std::strerror(EINVAL)));
    com->clearCalls();
    char* data = nullptr;
    // Data is waiting, yet a closed slot must give -1 without asking the port; 0 would mean an
    // open port with nothing to read.
    com->feed("x");
    QCOMPARE(ComRead(&data, 0), -1);
    QCOMPARE(ComSetLine(LINE_DTR_ON, 0), quint8(0xFF));
    QCOMPARE(ComClose(0), -1);
    QVERIFY(com->calls().isEmpty());

    // Once the device takes the settings, the next send opens it afresh and goes out.
    com->setSetCommStateFails(false);
    QCOMPARE(ComWrite("AT\r", 0), 1);
    QCOMPARE(com->calls(), OPEN_SEQUENCE + QStringList{"WriteFile AT\\r"});
    QCOMPARE(com->written(), QByteArray("AT\r"));
}

void tst_ComDriver::failedOpen_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("reason");
    QTest::newRow("port missing") << false << "COM1 /dev/fake/COM1: No such file or directory";
    QTest::newRow("port held by another program") << true << "in use by another program";
}

void tst_ComDriver::failedOpen()
{
    QFETCH(bool, present);
    QFETCH(QString, reason);
    FakeComGuard com;
    // A busy port exists but refuses the open, while a removed one is not found. The two differ
    // only in the reason kept for comLastFailure().
    if (present)
        com->setPortBusy("COM1", true);
    else
        com->removePort("COM1");

    QVERIFY(!ComOpen(0));
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    const std::string failure = comLastFailure(0);
    // Looks for a part of the text, since the row for the busy port gives only the end of the
    // message.
    QVERIFY2(QString::fromStdString(failure).contains(reason), failure.c_str());

    com->clearCalls();
    // Its address marks the pointer as untouched: on a closed slot ComRead() must not write
    // through its first argument.
    char sentinel = 0;
    char* data = &sentinel;
    QCOMPARE(ComRead(&data, 0), -1);
    QCOMPARE(data, &sentinel);
    // 0xFF is the answer for a closed slot. It is only returned: g_lineStatus, checked at the end,
    // keeps its value.
    QCOMPARE(ComSetLine(LINE_RTS_ON, 0), quint8(0xFF));
    QCOMPARE(ComClose(0), -1);
    QVERIFY(com->calls().isEmpty());
    QCOMPARE(g_lineStatus, quint8(0));
}

void tst_ComDriver::writeOpensClosedSlotFirst()
{
    FakeComGuard com;
    QCOMPARE(ComWrite("AT+ZV Version\r", 0), 1);
    QCOMPARE(com->calls(), OPEN_SEQUENCE + QStringList{"WriteFile AT+ZV Version\\r"});

    com->clearCalls();
    com->removePort("COM2");
    // A failed open is not remembered, so the second send tries again. Each call makes one attempt
    // and stops after CreateFile, as the two recorded calls show.
    QCOMPARE(ComWrite("AT\r", 1), 0);
    QCOMPARE(ComWrite("AT\r", 1), 0);
    QCOMPARE(com->calls(), (QStringList{"CreateFile COM2", "CreateFile COM2"}));
    QCOMPARE(com->written(), QByteArray("AT+ZV Version\r"));
}

void tst_ComDriver::writeSendsExactBytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("call");
    QTest::newRow("command line with CR")
        << QByteArray("AT+ZV Discovery\r") << "WriteFile AT+ZV Discovery\\r";
    // An empty line is no special case: the port still gets a write call, and the send counts as
    // done.
    QTest::newRow("empty text is a zero-length write") << QByteArray() << "WriteFile ";
    QTest::newRow("NUL inside is sent, none added") << QByteArray("A\0B", 3) << "WriteFile A\\0B";
    QTest::newRow("8-bit bytes unchanged") << QByteArray("\xe4\xff") << "WriteFile \\xe4\\xff";
}

void tst_ComDriver::writeSendsExactBytes()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, call);
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    com->clearCalls();

    // The length is passed along because a CString made from the bare pointer would end at the NUL
    // in "A\0B".
    QCOMPARE(ComWrite(CString(text.constData(), size_t(text.size())), 0), 1);

    QCOMPARE(com->calls(), QStringList{call});
    QCOMPARE(com->written(), text);
}

void tst_ComDriver::writeFailure_data()
{
    addFailureRows();
}

void tst_ComDriver::writeFailure()
{
    QFETCH(int, code);
    QFETCH(bool, slotClosed);
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    com->setWriteError(code);
    com->clearCalls();

    QCOMPARE(ComWrite("AT\r", 0), 0);
    // Only the first call is compared, because a hang-up adds the calls that close the port.
    QCOMPARE(com->calls().first(), QString("WriteFile AT\\r"));
    QCOMPARE(g_comHandle[0] == INVALID_HANDLE_VALUE, slotClosed);
    QCOMPARE(com->isOpen("COM1"), !slotClosed);

    com->setWriteError(0);
    com->clearCalls();
    QCOMPARE(ComWrite("AT\r", 0), 1);
    // With the error gone, a closed slot has to be opened again before the write, while a kept one
    // writes straight away.
    QCOMPARE(com->calls().first(), slotClosed ? "CreateFile COM1" : "WriteFile AT\\r");
}

void tst_ComDriver::writeKeepsWhatThePortDidNotTake_data()
{
    // The number of bytes the fake takes in one write: -1 sets no limit and 0 takes nothing.
    QTest::addColumn<int>("room");
    QTest::addColumn<QStringList>("writes");
    // The line has 14 bytes. Each call offers the whole rest and not just a piece of it, so the
    // port sees 14, 10, 6 and then 2 bytes.
    QTest::newRow("4 bytes a write: the rest on the following calls")
        << 4
        << QStringList{"WriteFile AT+ZV Version\\r", "WriteFile V Version\\r", "WriteFile rsion\\r",
                       "WriteFile n\\r"};
    QTest::newRow("all at once: nothing kept") << -1 << QStringList{"WriteFile AT+ZV Version\\r"};
}

void tst_ComDriver::writeKeepsWhatThePortDidNotTake()
{
    QFETCH(int, room);
    QFETCH(QStringList, writes);
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    com->setWriteRoom(room);
    com->clearCalls();

    QCOMPARE(ComWrite("AT+ZV Version\r", 0), 1);
    // comWriteMore() gives the number of bytes taken. Requiring more than 0 on each pass also
    // keeps a rest that does not shrink from looping forever.
    while (comWriteRemaining(0) > 0)
        QVERIFY(comWriteMore(0) > 0);

    QCOMPARE(com->calls(), writes);
    QCOMPARE(com->written(), QByteArray("AT+ZV Version\r"));
    QCOMPARE(comWriteMore(0), 0L);
    QCOMPARE(com->calls().size(), writes.size()); // nothing left: no write
    com->setWriteRoom(0);
    QCOMPARE(ComWrite("AT\r", 0), 1); // a port without room takes nothing, and that is no error
    // The three bytes are "AT" and the CR, kept although ComWrite() reported success; the caller
    // has to go on with comWriteMore().
    QCOMPARE(comWriteRemaining(0), std::size_t(3));
    QCOMPARE(comWriteMore(0), 0L);
}

void tst_ComDriver::restIsDropped_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("calls");
    // What the first comWriteMore() after the event must return: 0 for a rest given up on purpose,
    // -1 for one lost with the port.
    QTest::addColumn<long>("more");
    QTest::newRow("abort: the output purged") << "abort" << QStringList{"PurgeComm 0x05"} << 0L;
    QTest::newRow("close") << "close"
                           << QStringList{"EscapeCommFunction CLRDTR", "PurgeComm 0x0f",
                                          "CloseHandle"}
                           << 0L;
    QTest::newRow("a new line: the rest of the last is never sent")
        << "new line" << QStringList{"WriteFile next\\r"} << 0L;
    QTest::newRow("hang-up: the rest fails")
        << "hang-up" << QStringList{"ClearCommError", "CloseHandle"} << -1L;
}

void tst_ComDriver::restIsDropped()
{
    QFETCH(QString, how);
    QFETCH(QStringList, calls);
    QFETCH(long, more);
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    com->setWriteRoom(4);
    // The fake takes "AT+Z", so 10 bytes starting with "V Version" remain to be dropped.
    QCOMPARE(ComWrite("AT+ZV Version\r", 0), 1);
    com->clearCalls();

    char* data = nullptr;
    if (how == "abort") {
        comAbortWrite(0);
    } else if (how == "close") {
        QCOMPARE(ComClose(0), 1);
    } else if (how == "new line") {
        // The limit is lifted so that the new line goes out in one write; an old rest sent before
        // it would show up as an extra call.
        com->setWriteRoom(-1);
        QCOMPARE(ComWrite("next\r", 0), 1);
    } else {
        com->hangUp();
        // The hang-up is noticed here by the status query, which closes the slot. The read itself
        // reports 0, and the loss of the rest is left for comWriteMore() to tell.
        QCOMPARE(ComRead(&data, 0), 0);
    }

    QCOMPARE(com->calls(), calls);
    QCOMPARE(comWriteMore(0), more);
    QCOMPARE(comWriteRemaining(0), std::size_t(0));
    // The loss is reported once: after the -1 the rest is forgotten and the answer is 0. The calls
    // compared next show that none of these queries reached the port.
    QCOMPARE(comWriteMore(0), 0L);
    QCOMPARE(com->calls(), calls);
    QVERIFY(!com->written().contains("Version"));
}

void tst_ComDriver::queuedOutput_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("error");
    QTest::addColumn<long>("result");
    QTest::addColumn<bool>("openAfter");
    QTest::newRow("closed slot") << false << 0 << -1L << false;
    QTest::newRow("30 bytes not yet sent") << true << 0 << 30L << true;
    // The port stays open and the answer is 0, so a caller that waits for the queue to empty is
    // not held up by a device that cannot tell.
    QTest::newRow("unknown: taken as sent") << true << int(ENOTTY) << 0L << true;
    QTest::newRow("hang-up closes the slot") << true << int(EIO) << -1L << false;
}

void tst_ComDriver::queuedOutput()
{
    QFETCH(bool, open);
    QFETCH(int, error);
    QFETCH(long, result);
    QFETCH(bool, openAfter);
    FakeComGuard com;
    if (open)
        QVERIFY(ComOpen(0));
    // Set for the closed slot as well, where the answer must still be -1 and not the fake's 30.
    com->setQueuedOutput(30);
    com->setQueuedOutputError(error);

    QCOMPARE(comQueuedOutput(0), result);
    QCOMPARE(g_comHandle[0] != INVALID_HANDLE_VALUE, openAfter);
}

void tst_ComDriver::setLineChangesStatus_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("code");
    // Whether the fake reports CTS as on while the line is set; the result shows it in bit 4.
    QTest::addColumn<bool>("cts");
    QTest::addColumn<QString>("escape");
    QTest::addColumn<int>("after");
    QTest::newRow("DTR on sets bit 3") << 0x00 << LINE_DTR_ON << false << "SETDTR" << 0x08;
    // 0x0C has bits 2 and 3 set; clearing bit 3 leaves 0x04.
    QTest::newRow("DTR off clears bit 3") << 0x0C << LINE_DTR_OFF << false << "CLRDTR" << 0x04;
    QTest::newRow("RTS on sets bit 2") << 0x00 << LINE_RTS_ON << false << "SETRTS" << 0x04;
    QTest::newRow("RTS off clears bit 2") << 0x0C << LINE_RTS_OFF << false << "CLRRTS" << 0x08;
    // No line is switched, but CTS is still read: 0x08 with bit 4 added gives 0x18.
    QTest::newRow("code 5 changes no line, samples CTS") << 0x08 << 5 << true << "" << 0x18;
    QTest::newRow("code 2 does nothing") << 0x0C << 2 << false << "" << 0x0C;
    QTest::newRow("code 9 does nothing") << 0x0C << 9 << false << "" << 0x0C;
    QTest::newRow("code 12 does nothing") << 0x0C << 12 << false << "" << 0x0C;
    QTest::newRow("negative code does nothing") << 0x0C << -1 << false << "" << 0x0C;
    // ComSetLine() only ever adds bit 4 in these rows. Once set, it stays, so it tells that CTS
    // was seen and not that it is on now.
    QTest::newRow("CTS off leaves bit 4 set") << 0x10 << 5 << false << "" << 0x10;
    // Clearing bit 2 turns 0x04 into 0, and then CTS adds 0x10. The line is switched before the
    // status is read.
    QTest::newRow("CTS on with RTS off") << 0x04 << LINE_RTS_OFF << true << "CLRRTS" << 0x10;
}

void tst_ComDriver::setLineChangesStatus()
{
    QFETCH(int, before);
    QFETCH(int, code);
    QFETCH(bool, cts);
    QFETCH(QString, escape);
    QFETCH(int, after);
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    com->clearCalls();
    com->setCts(cts);
    g_lineStatus = quint8(before);

    QCOMPARE(int(ComSetLine(code, 0)), after);

    QCOMPARE(int(g_lineStatus), after);
    // The modem status is read for each code, even one that switches nothing; a line code puts its
    // EscapeCommFunction in front.
    QStringList expected{"GetCommModemStatus"};
    if (!escape.isEmpty())
        expected.prepend("EscapeCommFunction " + escape);
    QCOMPARE(com->calls(), expected);
}

void tst_ComDriver::setLineEdgeSequence()
{
    FakeComGuard com;
    QVERIFY(ComOpen(0));

    QCOMPARE(ComSetLine(LINE_DTR_ON, 0), quint8(0x08));
    com->setCts(true);
    // 0x08 from the call before, 0x04 for RTS and 0x10 for CTS make 0x1C. Taking RTS back leaves
    // 0x18.
    QCOMPARE(ComSetLine(LINE_RTS_ON, 0), quint8(0x1C));
    QCOMPARE(ComSetLine(LINE_RTS_OFF, 0), quint8(0x18));
    QVERIFY(!com->rtsRaised());
    QVERIFY(com->dtrRaised());
}

void tst_ComDriver::setLineIgnoresPlatformFailures()
{
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    com->setEscapeFails(true);
    com->setModemStatusFails(true);
    com->setCts(true);

    // The status byte records what was asked for, even though the line did not switch. CTS is on,
    // but as its reading fails, bit 4 stays clear.
    QCOMPARE(ComSetLine(LINE_DTR_ON, 0), quint8(0x08));
    QCOMPARE(ComSetLine(LINE_RTS_ON, 0), quint8(0x0C));
}

void tst_ComDriver::openAndCloseLeaveStatusAlone()
{
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    QVERIFY(com->rtsRaised());
    QVERIFY(com->dtrRaised());
    // Both lines are up through the settings of the open, yet the status byte is still 0: it
    // follows the calls of ComSetLine() and not the lines themselves.
    QCOMPARE(g_lineStatus, quint8(0));

    QCOMPARE(ComSetLine(LINE_RTS_ON, 0), quint8(0x04));
    QCOMPARE(ComClose(0), 1);
    // Closing lowers DTR alone. RTS stays up, and the status byte keeps its 0x04 for the next
    // open.
    QVERIFY(!com->dtrRaised());
    QVERIFY(com->rtsRaised());
    QCOMPARE(g_lineStatus, quint8(0x04));
}

void tst_ComDriver::readTakesAtMost1024()
{
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    // More than one read can take: 1024 bytes come first and the remaining 476 with the second
    // call.
    const QByteArray incoming = pattern(1500);
    com->feed(incoming);
    com->clearCalls();

    char* data = nullptr;
    QCOMPARE(ComRead(&data, 0), 1024);
    // The caller gets a pointer into the driver's one receive buffer, so the next read overwrites
    // the data.
    QCOMPARE(data, g_rxBuffer);
    QCOMPARE(QByteArray(data, 1024), incoming.left(1024));
    // The NUL goes after the data, so the buffer must have room for at least 1025 bytes.
    QCOMPARE(g_rxBuffer[1024], '\0');
    QCOMPARE(com->calls(), (QStringList{"ClearCommError", "ReadFile 1024"}));

    // Filled with something else, so that the NUL at 476 can only come from the second read.
    std::memset(g_rxBuffer, 'x', sizeof g_rxBuffer);
    QCOMPARE(ComRead(&data, 0), 476);
    QCOMPARE(QByteArray(data, 476), incoming.mid(1024));
    QCOMPARE(g_rxBuffer[476], '\0');
    QCOMPARE(com->calls().last(), QString("ReadFile 476"));
}

void tst_ComDriver::readWithNothingWaitingMakesNoRead()
{
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    com->clearCalls();
    char sentinel = 0;
    char* data = &sentinel;

    QCOMPARE(ComRead(&data, 0), 0);

    // With nothing waiting the pointer is left alone, so callers must look at the count before
    // they use it.
    QCOMPARE(data, &sentinel);
    QCOMPARE(com->calls(), QStringList{"ClearCommError"});
}

void tst_ComDriver::readFailureGivesEmptyText_data()
{
    addFailureRows();
}

void tst_ComDriver::readFailureGivesEmptyText()
{
    QFETCH(int, code);
    QFETCH(bool, slotClosed);
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    com->feed("lost");
    com->setReadError(code);
    // Makes the buffer look full, so the empty text found below must have been written by the
    // failed read.
    g_rxBuffer[0] = 'x';
    char* data = nullptr;

    QCOMPARE(ComRead(&data, 0), 0);

    // Unlike a read with nothing waiting, a failed ReadFile does set the pointer, to a buffer
    // holding an empty text.
    QCOMPARE(data, g_rxBuffer);
    QCOMPARE(g_rxBuffer[0], '\0');
    QCOMPARE(g_comHandle[0] == INVALID_HANDLE_VALUE, slotClosed);
    QCOMPARE(com->isOpen("COM1"), !slotClosed);
    com->setReadError(0);
    // On a kept slot the four bytes of "lost" are still waiting and arrive now; a closed slot
    // answers -1 until a write opens it again.
    QCOMPARE(ComRead(&data, 0), slotClosed ? -1 : 4);
}

void tst_ComDriver::statusFailure_data()
{
    addFailureRows();
}

void tst_ComDriver::statusFailure()
{
    QFETCH(int, code);
    QFETCH(bool, slotClosed);
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    com->feed("waiting");
    com->setClearCommErrorError(code);
    com->clearCalls();
    char sentinel = 0;
    char* data = &sentinel;

    QCOMPARE(ComRead(&data, 0), 0);

    // The failure comes before the read is tried, so neither the pointer nor the waiting data is
    // touched.
    QCOMPARE(data, &sentinel);
    QVERIFY(!com->calls().join(' ').contains("ReadFile"));
    QCOMPARE(g_comHandle[0] == INVALID_HANDLE_VALUE, slotClosed);
    QCOMPARE(com->isOpen("COM1"), !slotClosed);
    // The error is still set, so a kept slot fails in the same way again, while a closed one now
    // answers -1.
    QCOMPARE(ComRead(&data, 0), slotClosed ? -1 : 0);
}

void tst_ComDriver::hungUpPortIsReopenedByWrite()
{
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    com->hangUp();
    char* data = nullptr;

    // The call that meets the hang-up returns 0, as if nothing were waiting; only the calls after
    // it can see that the slot is closed.
    QCOMPARE(ComRead(&data, 0), 0);
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    QVERIFY(!com->isOpen("COM1"));
    QCOMPARE(ComSetLine(LINE_RTS_OFF, 0), quint8(0xFF));

    com->clearCalls();
    // Only a write opens a closed slot. The full setup runs again, since the settings went with
    // the old handle.
    QCOMPARE(ComWrite("AT\r", 0), 1);
    QCOMPARE(com->calls(), OPEN_SEQUENCE + QStringList{"WriteFile AT\\r"});
    com->feed("OK");
    QCOMPARE(ComRead(&data, 0), 2);
}

void tst_ComDriver::nonzeroIndexesShareSlotOne()
{
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    QVERIFY(ComOpen(1));
    QVERIFY(com->isOpen("COM1"));
    QVERIFY(com->isOpen("COM2"));
    com->clearCalls();

    // Index 2 does not open a COM3: the second slot is already open as COM2, so this counts as
    // done without a call to the port.
    QVERIFY(ComOpen(2));
    QVERIFY(ComOpen(-1));
    QVERIFY(com->calls().isEmpty());

    // The index picks only the slot, and the slot keeps the port it was opened with, so the text
    // goes to COM2.
    QCOMPARE(ComWrite("two", 2), 1);
    QCOMPARE(com->writtenTo("COM2"), QByteArray("two"));
    com->feed("from COM2", "COM2");
    char* data = nullptr;
    QCOMPARE(ComRead(&data, 5), 9);
    QCOMPARE(QByteArray(data), QByteArray("from COM2"));

    QCOMPARE(ComClose(7), 1);
    QCOMPARE(com->lastPort(), QString("COM2"));
    QVERIFY(!com->isOpen("COM2"));
    QVERIFY(com->isOpen("COM1"));
    // The slot was closed through index 7 just before, so index -1 finds it closed too.
    QCOMPARE(ComClose(-1), -1);
}

void tst_ComDriver::closeTwice()
{
    FakeComGuard com;
    QVERIFY(ComOpen(0));
    com->feed("unread");
    com->clearCalls();

    QCOMPARE(ComClose(0), 1);
    // DTR is lowered and the queues are purged while the handle is still valid; after CloseHandle
    // neither could be done.
    QCOMPARE(com->calls(),
             (QStringList{"EscapeCommFunction CLRDTR", "PurgeComm 0x0f", "CloseHandle"}));
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    QVERIFY(com->queued().isEmpty());

    com->clearCalls();
    QCOMPARE(ComClose(0), -1);
    QVERIFY(com->calls().isEmpty());
}

void tst_ComDriver::sendAfterFailedStartup()
{
    FakeComGuard com;
    com->removePort("COM1");
    QVERIFY(!ComOpen(0));
    com->addPort("COM1");

    // The slot is still closed, so this request to lower RTS is lost: it is neither carried out
    // nor made up for by the open that follows.
    QCOMPARE(ComSetLine(LINE_RTS_OFF, 0), quint8(0xFF));
    QCOMPARE(ComWrite("AT\r", 0), 1);
    // The open inside ComWrite() has raised RTS through its settings, so the line goes out with
    // RTS up despite the earlier request.
    QVERIFY(com->rtsRaised());
    QCOMPARE(ComSetLine(LINE_RTS_ON, 0), quint8(0x04));
    QVERIFY(com->rtsRaised());
}

// Runs with a QCoreApplication only, so these tests need no display; the moc output follows for
// the class defined in this source file.
QTEST_GUILESS_MAIN(tst_ComDriver)
#include "tst_comdriver.moc"
