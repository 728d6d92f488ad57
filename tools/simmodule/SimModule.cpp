// SPDX-License-Identifier: GPL-3.0-or-later

#include "SimModule.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <unistd.h>

namespace {

// How long to leave the master alone after it hung up. Cannot happen while our own slave
// descriptor is open, but a hang-up forced from outside (vhangup) would otherwise make poll()
// return at once for ever.
constexpr auto HANG_UP_REST = std::chrono::milliseconds(200);

} // namespace

SimModule::SimModule(const SimOptions& options) : m_options(options), m_log(options.quiet) {}

int SimModule::run()
{
    std::string error;
    if (!setUp(error)) {
        std::cerr << "zol-simmodule: " << error << std::endl;
        return 1;
    }
    // Printed only after setUp() has succeeded, and flushed by endl, so whoever waits for this
    // line can open the device, or the link if one was asked for, at once.
    std::cout << m_terminal.slavePath() << std::endl;
    m_log.note("zol-simmodule: simulated module on " + m_terminal.slavePath());
    const bool served = serve();
    m_log.note("zol-simmodule: stopped");
    return served ? 0 : 1;
}

// The order matters. With the handlers in place first, a stop signal during the later steps waits
// in the pipe and ends serve() at its first poll(). The link comes last because it needs the slave
// path that open() finds.
bool SimModule::setUp(std::string& error)
{
    if (!m_signals.install()) {
        error = std::string("cannot install signal handlers: ") + std::strerror(errno);
        return false;
    }
    if (!m_terminal.open(error))
        return false;
    if (!m_options.logPath.empty() && !m_log.openFile(m_options.logPath, error))
        return false;
    return m_options.linkPath.empty() ||
           m_link.create(m_options.linkPath, m_terminal.slavePath(), error);
}

// Returns false if poll() itself fails.
bool SimModule::serve()
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        const bool resting = now < m_restUntil;
        // poll() skips an entry with a negative descriptor and sets its revents to 0, so during a
        // rest the master is left alone while stop signals still get through.
        pollfd fds[] = {{m_signals.readFd(), POLLIN, 0},
                        {resting ? -1 : m_terminal.masterFd(), POLLIN, 0}};
        if (poll(fds, 2, pollTimeoutMs(now)) < 0) {
            // A stop signal can interrupt poll() itself; the next round then finds its byte in the
            // pipe.
            if (errno == EINTR)
                continue;
            std::cerr << "zol-simmodule: poll: " << std::strerror(errno) << std::endl;
            return false;
        }
        if (fds[0].revents != 0)
            return true;
        // Input is tested before the hang-up flags, as both can be set at once and the bytes still
        // waiting should be read first.
        if (fds[1].revents & POLLIN)
            readCommands();
        else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
            restAfterHangUp();
        // Runs whatever ended the wait, so a reply with no delay leaves in the same round as its
        // command.
        sendDueReplies();
    }
}

int SimModule::pollTimeoutMs(Clock::time_point now) const
{
    const int replyTimeout = m_replies.timeoutMs(now);
    if (now >= m_restUntil)
        return replyTimeout;
    // A rest lasts at most 200 ms, so the count fits an int. With 150 ms of rest left and a reply
    // due in 500 ms the result is 150. With no reply waiting, std::min would pick the -1 and sleep
    // past the end of the rest, hence the separate case.
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(m_restUntil - now);
    const int restTimeout = int(rest.count());
    return replyTimeout < 0 ? restTimeout : std::min(replyTimeout, restTimeout);
}

void SimModule::readCommands()
{
    char buffer[4096];
    const ssize_t count = read(m_terminal.masterFd(), buffer, sizeof buffer);
    if (count > 0) {
        // Taken once per read, so the delays of all lines that arrived together count from the
        // same moment.
        const Clock::time_point now = Clock::now();
        for (const LineAssembler::Line& line : m_assembler.feed(buffer, size_t(count)))
            answer(line, now);
    } else if (count == 0 || errno == EIO) {
        // Linux reports EIO on a master whose slave side is closed. Other errors, such as EAGAIN
        // or EINTR, need nothing here: the next poll() tells when to read again.
        restAfterHangUp();
    }
}

void SimModule::answer(const LineAssembler::Line& line, Clock::time_point now)
{
    m_log.received(line.text);
    // Replies to different commands share one queue, so a 50 ms answer overtakes an earlier
    // command's answer that still has 2000 ms to wait.
    for (ModuleResponder::Reply& reply : m_responder.respond(line))
        m_replies.add(now + std::chrono::milliseconds(reply.delayMs), std::move(reply.text));
}

void SimModule::sendDueReplies()
{
    // takeDue() has already removed these replies, so one that cannot be written is not tried
    // again.
    for (const std::string& text : m_replies.takeDue(Clock::now()))
        if (writeReply(text))
            m_log.sent(text);
        else
            m_log.note("zol-simmodule: reply dropped, nobody reads the device: " + text);
}

// The master is non-blocking: when nobody has read the device for a long time its input queue
// fills, and a reply is dropped rather than stalling the module.
bool SimModule::writeReply(const std::string& text)
{
    const std::string line = text + "\r\n";
    size_t written = 0;
    while (written < line.size()) {
        // write() may take only part of the line; the next round goes on from the first byte not
        // yet written.
        const ssize_t count =
            write(m_terminal.masterFd(), line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += size_t(count);
    }
    return true;
}

void SimModule::restAfterHangUp()
{
    m_restUntil = Clock::now() + HANG_UP_REST;
}
