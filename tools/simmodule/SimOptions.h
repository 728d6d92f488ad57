// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

// What the command line asks of zol-simmodule.
struct SimOptions
{
    std::string linkPath; // also reach the device through this symbolic link; empty for none
    std::string logPath;  // append every received line to this file; empty for none
    bool quiet = false;   // no traffic report on standard error
};

enum class SimOptionsResult
{
    Run,
    Help,
    Error
};

// Parses argv into options. On Error, error says what was wrong.
SimOptionsResult parseSimOptions(int argc, char** argv, SimOptions& options, std::string& error);

// The text that --help prints.
std::string simUsageText();
