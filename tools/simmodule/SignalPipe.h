// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Turns SIGTERM, SIGINT and SIGHUP into a readable descriptor, so that the poll() loop wakes
// and the module ends through its destructors (which remove the device link). SIGPIPE is
// ignored: a closed standard error must not kill the module.
class SignalPipe
{
public:
    SignalPipe() = default;
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // Installs the handlers. Only one SignalPipe may be installed at a time.
    bool install();
    int readFd() const { return m_fds[0]; }

private:
    int m_fds[2] = {-1, -1};
};
