// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/TermiosSettings.h"

namespace {

// Translates line settings both ways between a DCB and a termios record, working on memory alone.
// One table pairs bit rates with speed constants and serves both directions, while small helpers
// map data bits and parity. Going to termios, the record is first stripped to raw mode and then
// gets the requested bits added, so nothing from the old framing or flow control survives. The
// caller writes the result to the port, reads it back and passes both records to the match
// function.
struct RateSpeed
{
    std::uint32_t rate;
    speed_t speed;
};

constexpr RateSpeed RATES[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

constexpr std::uint8_t ODDPARITY = 1;
constexpr std::uint8_t EVENPARITY = 2;
constexpr std::uint8_t TWOSTOPBITS = 2;

// A size outside 5 to 8 returns false and leaves flag untouched.
bool sizeFlag(std::uint8_t byteSize, tcflag_t& flag)
{
    switch (byteSize) {
    case 5:
        flag = CS5;
        return true;
    case 6:
        flag = CS6;
        return true;
    case 7:
        flag = CS7;
        return true;
    case 8:
        flag = CS8;
        return true;
    default:
        return false;
    }
}

std::uint8_t byteSizeOf(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

bool parityFlags(std::uint8_t parity, tcflag_t& flags)
{
    switch (parity) {
    case NOPARITY:
        flags = 0;
        return true;
    case ODDPARITY:
        flags = PARENB | PARODD;
        return true;
    case EVENPARITY:
        flags = PARENB;
        return true;
    default:
        return false;
    }
}

// PARODD counts only while PARENB is set; alone it still reads as no parity.
std::uint8_t parityOf(tcflag_t cflag)
{
    if (!(cflag & PARENB))
        return NOPARITY;
    return (cflag & PARODD) ? ODDPARITY : EVENPARITY;
}

// Must run before the requested bits are ORed in. CSIZE is a multi-bit field, so adding CS7 over a
// leftover CS8 would still read as CS8.
void makeRaw(termios& tio)
{
    const tcflag_t translations = INLCR | IGNCR | ICRNL | ISTRIP | PARMRK;
    tio.c_iflag &= ~(translations | IGNBRK | BRKINT | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
}

} // namespace

speed_t termiosSpeedForRate(std::uint32_t rate)
{
    // Only exact rates match: 115200 gives B115200, but 115201 falls through to B0, which
    // dcbToTermios treats as a refusal.
    for (const RateSpeed& entry : RATES) {
        if (entry.rate == rate)
            return entry.speed;
    }
    return B0;
}

std::uint32_t termiosRateForSpeed(speed_t speed)
{
    for (const RateSpeed& entry : RATES) {
        if (entry.speed == speed)
            return entry.rate;
    }
    return 0;
}

void termiosToDcb(const termios& tio, DCB& dcb)
{
    // Saved because assigning a fresh DCB resets every member, the length included.
    const std::uint32_t length = dcb.DCBlength;
    dcb = DCB();
    dcb.DCBlength = length;
    dcb.BaudRate = termiosRateForSpeed(cfgetospeed(&tio));
    dcb.fBinary = 1;
    dcb.fParity = (tio.c_iflag & INPCK) ? 1 : 0;
    dcb.fOutxCtsFlow = (tio.c_cflag & CRTSCTS) ? 1 : 0;
    // termios does not hold the state of DTR or RTS, so both are reported as enabled. A caller
    // that passes this record on to SetCommState unchanged therefore asks for both lines to be
    // raised.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = (tio.c_iflag & IXON) ? 1 : 0;
    dcb.fInX = (tio.c_iflag & IXOFF) ? 1 : 0;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.ByteSize = byteSizeOf(tio.c_cflag);
    dcb.Parity = parityOf(tio.c_cflag);
    dcb.StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb.XonChar = static_cast<char>(tio.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
    dcb.EofChar = static_cast<char>(tio.c_cc[VEOF]);
}

bool dcbToTermios(const DCB& dcb, termios& tio)
{
    const speed_t speed = termiosSpeedForRate(dcb.BaudRate);
    tcflag_t size = 0;
    tcflag_t parity = 0;
    if (speed == B0 || !sizeFlag(dcb.ByteSize, size) || !parityFlags(dcb.Parity, parity))
        return false;
    // The accepted codes are 0 for one stop bit and 2 for two; 1 is refused.
    if (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS)
        return false;
    // Edits go to a copy, so a failure in the speed calls below cannot leave tio half changed.
    termios edited = tio;
    makeRaw(edited);
    edited.c_cflag |= size | parity;
    if (dcb.StopBits == TWOSTOPBITS)
        edited.c_cflag |= CSTOPB;
    if (dcb.fParity)
        edited.c_iflag |= INPCK;
    if (dcb.fOutxCtsFlow)
        edited.c_cflag |= CRTSCTS;
    if (dcb.fOutX)
        edited.c_iflag |= IXON;
    if (dcb.fInX)
        edited.c_iflag |= IXOFF;
    edited.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    edited.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    // Both directions get the same speed, and the later match compares both.
    if (cfsetispeed(&edited, speed) != 0 || cfsetospeed(&edited, speed) != 0)
        return false;
    tio = edited;
    return true;
}

bool termiosLineSettingsMatch(const termios& wanted, const termios& actual)
{
    // The masks limit the comparison to the listed bits, so a difference in any other flag does
    // not make SetCommState fail.
    const tcflag_t cflags = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CLOCAL | CREAD;
    const tcflag_t iflags = IXON | IXOFF | INPCK | ICRNL | INLCR | IGNCR | ISTRIP;
    const tcflag_t lflags = ICANON | ECHO | ISIG | IEXTEN;
    return cfgetospeed(&wanted) == cfgetospeed(&actual) &&
           cfgetispeed(&wanted) == cfgetispeed(&actual) &&
           (wanted.c_cflag & cflags) == (actual.c_cflag & cflags) &&
           (wanted.c_iflag & iflags) == (actual.c_iflag & iflags) &&
           (wanted.c_lflag & lflags) == (actual.c_lflag & lflags) &&
           (wanted.c_oflag & OPOST) == (actual.c_oflag & OPOST) &&
           wanted.c_cc[VMIN] == actual.c_cc[VMIN] && wanted.c_cc[VTIME] == actual.c_cc[VTIME];
}
