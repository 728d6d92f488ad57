// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/FakeComPlatform.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Gives the call list readable entries; a function not named here appears as its decimal number.
QString escapeName(unsigned function)
{
    switch (function) {
    case SETRTS:
        return QStringLiteral("SETRTS");
    case CLRRTS:
        return QStringLiteral("CLRRTS");
    case SETDTR:
        return QStringLiteral("SETDTR");
    case CLRDTR:
        return QStringLiteral("CLRDTR");
    default:
        return QString::number(function);
    }
}

} // namespace

FakeComPlatform::FakeComPlatform()
    : m_ports({QStringLiteral("COM1"), QStringLiteral("COM2")}), m_preset(oddState())
{
}

// The event descriptors belong to the fake and last as long as it does. CloseHandle leaves them
// open, so a port has the same one when it is opened again.
FakeComPlatform::~FakeComPlatform()
{
    for (const int fd : std::as_const(m_descriptors))
        ::close(fd);
}

void FakeComPlatform::addPort(const QString& name)
{
    m_ports.insert(name);
}

void FakeComPlatform::removePort(const QString& name)
{
    // Only CreateFile looks at the set of ports, so a handle already open goes on working.
    m_ports.remove(name);
}

// Affects later CreateFile calls only, as removing a port does.
void FakeComPlatform::setPortBusy(const QString& name, bool busy)
{
    if (busy)
        m_busy.insert(name);
    else
        m_busy.remove(name);
}

// The port need not be open: CreateFile leaves the queue alone, so bytes fed beforehand wait for
// the first read.
void FakeComPlatform::feed(const QByteArray& bytes, const QString& name)
{
    m_queues[name].append(bytes);
    updateReadiness(name);
}

void FakeComPlatform::feed(const std::string& bytes, const QString& name)
{
    // Goes by the size, so zero bytes are kept. The overload for const char* stops at the first
    // one.
    feed(QByteArray(bytes.data(), int(bytes.size())), name);
}

void FakeComPlatform::feed(const char* text, const QString& name)
{
    feed(QByteArray(text), name);
}

// The port stays hung up until it is opened again. It also becomes ready, so that a waiting reader
// wakes and meets the error. Bytes still queued cannot be read meanwhile, because ReadFile checks
// for the hang-up first.
void FakeComPlatform::hangUp(const QString& name)
{
    m_hungUp.insert(name);
    updateReadiness(name);
}

// Every member holds a value that no driver would pick, so a member that the driver must leave
// alone shows whether it was touched.
DCB FakeComPlatform::oddState()
{
    DCB dcb;
    dcb.BaudRate = 1200;
    dcb.fBinary = 0;
    dcb.fParity = 1;
    dcb.fOutxCtsFlow = 1;
    dcb.fOutxDsrFlow = 1;
    dcb.fDtrControl = 2;
    dcb.fDsrSensitivity = 1;
    dcb.fTXContinueOnXoff = 1;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.fErrorChar = 1;
    dcb.fNull = 1;
    dcb.fRtsControl = 3;
    dcb.fAbortOnError = 1;
    dcb.fDummy2 = 0x1abcd;
    dcb.wReserved = 0x5a5a;
    dcb.XonLim = 7;
    dcb.XoffLim = 9;
    dcb.ByteSize = 7;
    dcb.Parity = 2;
    dcb.StopBits = 2;
    dcb.XonChar = 'a';
    dcb.XoffChar = 'b';
    dcb.ErrorChar = '?';
    dcb.EofChar = 0x1a;
    dcb.EvtChar = '!';
    dcb.wReserved1 = 0xbeef;
    return dcb;
}

QByteArray FakeComPlatform::queued(const QString& name) const
{
    return m_queues.value(name);
}

bool FakeComPlatform::isOpen(const QString& name) const
{
    // m_open runs from handle to port, so finding a port means going through its values.
    for (const QString& port : m_open) {
        if (port == name)
            return true;
    }
    return false;
}

HANDLE FakeComPlatform::CreateFile(const std::string& name)
{
    const QString port = QString::fromStdString(name);
    // Recorded before any check, here and in the other calls, so the list shows refused attempts
    // too.
    record(QStringLiteral("CreateFile ") + port);
    if (!m_ports.contains(port)) {
        fail(ENOENT);
        return INVALID_HANDLE_VALUE;
    }
    // A port opens once at a time: a second CreateFile fails with EBUSY until CloseHandle frees
    // it.
    if (m_busy.contains(port) || isOpen(port)) {
        fail(EBUSY, "Port is in use by another program");
        return INVALID_HANDLE_VALUE;
    }
    // Opening ends a hang-up. Readiness is then worked out again and depends only on whether bytes
    // are queued.
    m_hungUp.remove(port);
    updateReadiness(port);
    // Numbers are not reused, so a handle kept after its CloseHandle fails with EBADF even when
    // the port is open again.
    const HANDLE h = m_nextHandle++;
    m_open.insert(h, port);
    m_lastPort = port;
    return h;
}

bool FakeComPlatform::SetupComm(HANDLE h, std::uint32_t inQueue, std::uint32_t outQueue)
{
    // The sizes are only recorded; the fake's queues have no limit.
    record(QStringLiteral("SetupComm %1 %2").arg(inQueue).arg(outQueue));
    return !portOf(h).isEmpty();
}

bool FakeComPlatform::PurgeComm(HANDLE h, unsigned flags)
{
    // Two hex digits, filled with a zero: flags 12 is recorded as "PurgeComm 0x0c".
    record(QStringLiteral("PurgeComm 0x%1").arg(flags, 2, 16, QLatin1Char('0')));
    const QString port = portOf(h);
    if (port.isEmpty())
        return false;
    // Emptying the receive queue can end the port's readiness, hence the update below.
    if (flags & PURGE_RXCLEAR)
        m_queues.remove(port);
    if (flags & PURGE_TXCLEAR)
        m_queuedOutput = 0;
    updateReadiness(port);
    return true;
}

bool FakeComPlatform::GetCommState(HANDLE h, DCB& dcb)
{
    // The length is noted as the caller passed it, so a test can see whether the driver filled it
    // in.
    record(QStringLiteral("GetCommState %1").arg(dcb.DCBlength));
    if (portOf(h).isEmpty())
        return false;
    if (m_getStateFails) {
        // A failed read may leave anything in the record.
        dcb = m_preset;
        return fail(EIO);
    }
    // The caller's DCBlength stays, as on the real layer.
    const std::uint32_t length = dcb.DCBlength;
    // Always the preset: what SetCommState applied is kept apart in m_applied and is not read back
    // here.
    dcb = m_preset;
    dcb.DCBlength = length;
    return true;
}

bool FakeComPlatform::SetCommState(HANDLE h, const DCB& dcb)
{
    record(QStringLiteral("SetCommState"));
    if (portOf(h).isEmpty())
        return false;
    // A refused request leaves m_applied and both lines as they were.
    if (m_setStateFails)
        return fail(EINVAL);
    m_applied = dcb;
    m_hasApplied = true;
    // Only the enable value raises a line here; with another value m_dtr and m_rts keep their
    // state.
    if (dcb.fDtrControl == DTR_CONTROL_ENABLE)
        m_dtr = true;
    if (dcb.fRtsControl == RTS_CONTROL_ENABLE)
        m_rts = true;
    return true;
}

bool FakeComPlatform::EscapeCommFunction(HANDLE h, unsigned function)
{
    record(QStringLiteral("EscapeCommFunction ") + escapeName(function));
    if (portOf(h).isEmpty())
        return false;
    if (m_escapeFails)
        return fail(ENOTTY);
    switch (function) {
    case SETRTS:
    case CLRRTS:
        // Each pair shares a branch, and the comparison gives the level: true for SETRTS, false
        // for CLRRTS.
        m_rts = function == SETRTS;
        return true;
    case SETDTR:
    case CLRDTR:
        m_dtr = function == SETDTR;
        return true;
    default:
        return fail(EINVAL);
    }
}

bool FakeComPlatform::GetCommModemStatus(HANDLE h, std::uint32_t& status)
{
    record(QStringLiteral("GetCommModemStatus"));
    if (portOf(h).isEmpty())
        return false;
    if (m_modemStatusFails)
        return fail(ENOTTY);
    // CTS is the only input line the fake plays, so the other status bits read as 0.
    status = m_cts ? MS_CTS_ON : 0;
    return true;
}

bool FakeComPlatform::ClearCommError(HANDLE h, std::uint32_t& errors, COMSTAT& stat)
{
    record(QStringLiteral("ClearCommError"));
    const QString port = portOf(h);
    if (port.isEmpty())
        return false;
    // The order of the checks sets which error wins: a bad handle, then a hang-up, then the error
    // a test has set. ReadFile, WriteFile and queuedOutput keep it too.
    if (isHungUp(port))
        return fail(EIO);
    if (m_clearErrorCode != 0)
        return fail(m_clearErrorCode);
    errors = 0;
    stat.cbInQue = std::uint32_t(m_queues.value(port).size());
    // Output waiting to be sent is reported by queuedOutput alone.
    stat.cbOutQue = 0;
    return true;
}

bool FakeComPlatform::ReadFile(HANDLE h, void* buffer, std::uint32_t length, std::uint32_t& read)
{
    record(QStringLiteral("ReadFile %1").arg(length));
    // Set before the checks, so a failed read also reports no bytes.
    read = 0;
    const QString port = portOf(h);
    if (port.isEmpty())
        return false;
    if (isHungUp(port))
        return fail(EIO);
    if (m_readErrorCode != 0)
        return fail(m_readErrorCode);
    QByteArray& queue = m_queues[port];
    // With 5 bytes queued and a length of 3, this read takes 3 and the port stays ready; the next
    // takes 2 and readiness ends. An empty queue gives success with 0 bytes and no waiting.
    const int count = qMin(int(length), int(queue.size()));
    std::memcpy(buffer, queue.constData(), size_t(count));
    queue.remove(0, count);
    updateReadiness(port);
    read = std::uint32_t(count);
    return true;
}

bool FakeComPlatform::WriteFile(HANDLE h, const void* data, std::uint32_t length,
                                std::uint32_t& written)
{
    const QByteArray bytes(static_cast<const char*>(data), int(length));
    // Records all the bytes offered, even when the write fails or comes back short; m_written gets
    // only those taken.
    record(QStringLiteral("WriteFile ") + escaped(bytes));
    written = 0;
    const QString port = portOf(h);
    if (port.isEmpty())
        return false;
    if (isHungUp(port))
        return fail(EIO);
    if (m_writeErrorCode != 0)
        return fail(m_writeErrorCode);
    // The room applies to each call and is not used up: with room 3, "hello" gives "hel" and
    // written 3, and the next call may take 3 again. A negative room means no limit.
    const QByteArray taken = m_writeRoom < 0 ? bytes : bytes.left(m_writeRoom);
    m_written.append(taken);
    m_writtenTo[port].append(taken);
    written = std::uint32_t(taken.size());
    return true;
}

bool FakeComPlatform::queuedOutput(HANDLE h, std::uint32_t& bytes)
{
    record(QStringLiteral("queuedOutput"));
    const QString port = portOf(h);
    if (port.isEmpty())
        return false;
    if (isHungUp(port))
        return fail(EIO);
    if (m_queuedOutputErrorCode != 0)
        return fail(m_queuedOutputErrorCode);
    bytes = m_queuedOutput;
    return true;
}

bool FakeComPlatform::CloseHandle(HANDLE h)
{
    record(QStringLiteral("CloseHandle"));
    if (portOf(h).isEmpty())
        return false;
    // Queued bytes and the descriptor stay with the port; only the handle goes.
    m_open.remove(h);
    return true;
}

int FakeComPlatform::eventDescriptor(HANDLE h) const
{
    // Does not use portOf, so a question about a closed handle gives -1 and leaves the last error
    // and m_lastPort alone.
    const QString port = m_open.value(h);
    return port.isEmpty() ? -1 : descriptorOf(port);
}

int FakeComPlatform::descriptorOf(const QString& port) const
{
    auto known = m_descriptors.constFind(port);
    if (known != m_descriptors.constEnd())
        return *known;
    // Made at first need and then kept. Being non-blocking, it cannot hang a test in
    // updateReadiness.
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_descriptors.insert(port, fd);
    return fd;
}

void FakeComPlatform::updateReadiness(const QString& port)
{
    const bool ready = isHungUp(port) || !m_queues.value(port).isEmpty();
    // Acts only on a change, so the eventfd counter stays at 0 or 1. Two feeds in a row write
    // once, and the single read after the queue empties brings the counter back to 0.
    if (ready == m_ready.contains(port))
        return;
    // Makes the descriptor even if nobody has asked for it yet, so one fetched later already shows
    // the bytes that wait.
    const int fd = descriptorOf(port);
    std::uint64_t counter = 1;
    if (ready) {
        m_ready.insert(port);
        [[maybe_unused]] const ssize_t done = ::write(fd, &counter, sizeof counter);
    } else {
        m_ready.remove(port);
        [[maybe_unused]] const ssize_t done = ::read(fd, &counter, sizeof counter);
    }
}

std::string FakeComPlatform::devicePath(const std::string& name) const
{
    const QString path = m_devicePaths.value(QString::fromStdString(name));
    // A path set for the port wins; otherwise COM1 gives "/dev/fake/COM1".
    return path.isEmpty() ? "/dev/fake/" + name : path.toStdString();
}

QString FakeComPlatform::escaped(const QByteArray& bytes)
{
    QString text;
    for (const char c : bytes) {
        // Unsigned, so that byte 0xff is compared and printed as 255 and not as a negative char.
        const auto byte = static_cast<unsigned char>(c);
        // Doubling the backslash keeps the text unambiguous: byte 1 shows as \x01, while those
        // four characters sent as text show as \\x01.
        if (c == '\\')
            text += QStringLiteral("\\\\");
        else if (c == '\r')
            text += QStringLiteral("\\r");
        else if (c == '\n')
            text += QStringLiteral("\\n");
        else if (c == '\0')
            text += QStringLiteral("\\0");
        else if (byte < 0x20 || byte >= 0x7f)
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
        else
            text += QLatin1Char(c);
    }
    return text;
}

bool FakeComPlatform::fail(int code)
{
    return fail(code, std::strerror(code));
}

bool FakeComPlatform::fail(int code, const std::string& text)
{
    // Stays until the next failure, since a successful call does not reset it. The false result
    // lets callers fail and return in one statement.
    m_errorCode = code;
    m_errorText = text;
    return false;
}

// The first check of each call that takes a handle and can fail. An empty result means the handle
// is not open, with EBADF already set, so the caller just returns false.
QString FakeComPlatform::portOf(HANDLE h)
{
    const QString port = m_open.value(h);
    if (port.isEmpty())
        fail(EBADF);
    else
        m_lastPort = port;
    return port;
}
