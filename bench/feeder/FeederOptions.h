// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Pattern.h"

#include <string>

// What the command line asks of zol-feeder.
struct FeederOptions
{
    std::string linkPath; // the symbolic link to the pseudo-terminal's slave
    double rate = 11520;  // bytes per second
    Pattern::Kind kind = Pattern::Kind::Lines;
    double duration = -1;     // seconds to feed; or
    long long byteCount = -1; // bytes to feed
    bool waitOpen = false;    // start once zol has applied its line settings
    bool waitStdin = false;   // start on a line from standard input
    bool hold = false;        // after draining, keep the device until standard input ends
    std::string copyPath;     // write every byte sent to this file too
    double drainTimeout = 30; // seconds to wait for the input queue to drain
    double sampleEvery = 1;   // seconds between progress lines

    long long totalBytes() const;
};

enum class FeederOptionsResult
{
    Run,
    Help,
    Error
};

FeederOptionsResult parseFeederOptions(int argc, char** argv, FeederOptions& options,
                                       std::string& error);
std::string feederUsageText();
