// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "LineAssembler.h"

#include <string>
#include <vector>

// The module's command language: what it answers to each "AT+ZV" command line, and when.
//
// Replies read "AT-ZV <Event> [values]", one per line. Errors read "AT-ZV Error <reason>".
// The command word, the "AT+ZV" prefix and "All" are taken in any case; addresses are 12 hex
// digits, answered back in upper case. Three invented devices can be found, bonded and
// connected; bonding with or connecting to any other well-formed address fails after a while.
// The module stays in command mode throughout.
class ModuleResponder
{
public:
    struct Reply
    {
        int delayMs = 0;  // after the command line was received
        std::string text; // without the line ending
    };
    using Replies = std::vector<Reply>;
    using Args = std::vector<std::string>;

    Replies respond(const LineAssembler::Line& line) const;

private:
    static Replies discovery(const Args& args);
    static Replies enableBond(const Args& args);
    static Replies bond(const Args& args);
    static Replies sppConnect(const Args& args);
    static Replies version(const Args& args);
    static Replies error(const std::string& reason);
    static bool checkAddress(const Args& args, std::string& reason);
    static bool checkPin(const Args& args, std::string& reason);
};
