// SPDX-License-Identifier: GPL-3.0-or-later

#include "ModuleResponder.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#ifndef SIMMODULE_VERSION
// Turns one assembled command line into a list of replies, each with a delay in milliseconds and a
// text. respond() rejects overlong, empty or unprefixed lines, looks up the second word in a table
// and passes the remaining words to a handler, which checks them before answering. No state is
// kept between commands, so bonding does not depend on an earlier EnableBond. Delays are only
// returned here; nothing waits.
#define SIMMODULE_VERSION "0"
#endif

namespace {

struct SimDevice
{
    const char* address;
    const char* name;
};

// Invented addresses and names; found by discovery, the only ones that bond and connect.
const SimDevice SIM_DEVICES[] = {
    {"0A1B2C3D4E01", "Sim Headset"},
    {"0A1B2C3D4E02", "Sim Phone"},
    {"0A1B2C3D4E03", "Sim Barcode Scanner"},
};

// A command answered at once with "pending" and after a while with success or failure.
struct SlowOutcome
{
    const char* pending;
    const char* success; // for one of the simulated devices
    const char* failure; // for any other address
    int delayMs;
};

const SlowOutcome BOND_OUTCOME = {"BondPending", "BondOk", "BondFailed", 500};
const SlowOutcome CONNECT_OUTCOME = {"SPPConnectPending", "SPPConnected", "SPPConnectFailed", 400};

constexpr int DISCOVERY_STEP_MS = 250;
constexpr std::size_t MAX_PIN_LENGTH = 16;

bool sameWord(const std::string& a, const std::string& b)
{
    // The size test must come first: std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               // Going through unsigned char keeps bytes above 127 from reaching tolower as
               // negative values, which is undefined.
               return std::tolower(x) == std::tolower(y);
           });
}

std::vector<std::string> splitWords(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> words;
    // Runs of whitespace count as one separator, so a line of blanks gives no words at all.
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool isAddress(const std::string& text)
{
    return text.size() == 12 && std::all_of(text.begin(), text.end(),
                                            [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The comparison is case-sensitive and the table is in upper case, so callers pass the address
// through upper() first.
bool isSimDevice(const std::string& address)
{
    return std::any_of(std::begin(SIM_DEVICES), std::end(SIM_DEVICES),
                       [&](const SimDevice& device) { return address == device.address; });
}

// Both replies are decided now. Bonding 0a1b2c3d4e01 gives "AT-ZV BondPending 0A1B2C3D4E01" at 0
// ms and "AT-ZV BondOk 0A1B2C3D4E01" at 500 ms; an address outside the table gets BondFailed at
// the same time.
ModuleResponder::Replies pendingThenResult(const SlowOutcome& outcome, const std::string& address)
{
    const char* result = isSimDevice(address) ? outcome.success : outcome.failure;
    return {{0, std::string("AT-ZV ") + outcome.pending + " " + address},
            {outcome.delayMs, std::string("AT-ZV ") + result + " " + address}};
}

} // namespace

ModuleResponder::Replies ModuleResponder::respond(const LineAssembler::Line& line) const
{
    using Handler = Replies (*)(const Args&);
    static const std::pair<const char*, Handler> commands[] = {
        {"Discovery", &ModuleResponder::discovery}, {"EnableBond", &ModuleResponder::enableBond},
        {"Bond", &ModuleResponder::bond},           {"SPPConnect", &ModuleResponder::sppConnect},
        {"Version", &ModuleResponder::version},
    };
    if (line.tooLong)
        return error("line too long");
    Args words = splitWords(line.text);
    if (words.empty())
        return error("empty line");
    // The size test guards words[1] below; a bare "AT+ZV" is therefore an unknown command.
    if (words.size() < 2 || !sameWord(words[0], "AT+ZV"))
        return error("unknown command");
    const std::string command = words[1];
    // Handlers see only the arguments, so args[0] is the address where one is expected.
    words.erase(words.begin(), words.begin() + 2);
    for (const auto& entry : commands) {
        if (sameWord(command, entry.first))
            return entry.second(words);
    }
    return error("unknown command");
}

ModuleResponder::Replies ModuleResponder::discovery(const Args& args)
{
    if (args.size() > 1 || (args.size() == 1 && !sameWord(args[0], "All")))
        return error("bad argument");
    Replies replies = {{0, "AT-ZV DiscoveryPending"}};
    int delay = 0;
    for (const SimDevice& device : SIM_DEVICES) {
        // Delays add up from the command, not from the previous reply: three devices come at 250,
        // 500 and 750 ms, and DiscoveryDone at 1000 ms.
        delay += DISCOVERY_STEP_MS;
        replies.push_back(
            {delay, std::string("AT-ZV Device ") + device.address + " " + device.name});
    }
    const std::string count = std::to_string(std::size(SIM_DEVICES));
    replies.push_back({delay + DISCOVERY_STEP_MS, "AT-ZV DiscoveryDone " + count});
    return replies;
}

ModuleResponder::Replies ModuleResponder::enableBond(const Args& args)
{
    std::string reason;
    // The || stops at the first failure, so checkPin() runs only with an empty reason and a valid
    // address in args[0].
    if (!checkAddress(args, reason) || !checkPin(args, reason))
        return error(reason);
    return {{0, "AT-ZV EnableBondOk " + upper(args[0])}};
}

ModuleResponder::Replies ModuleResponder::bond(const Args& args)
{
    std::string reason;
    if (!checkAddress(args, reason) || !checkPin(args, reason))
        return error(reason);
    return pendingThenResult(BOND_OUTCOME, upper(args[0]));
}

ModuleResponder::Replies ModuleResponder::sppConnect(const Args& args)
{
    std::string reason;
    if (!checkAddress(args, reason))
        return error(reason);
    // Checked after the address, so a bad address is reported even when there are extra words.
    if (args.size() > 1)
        return error("too many arguments");
    return pendingThenResult(CONNECT_OUTCOME, upper(args[0]));
}

ModuleResponder::Replies ModuleResponder::version(const Args& args)
{
    if (!args.empty())
        return error("too many arguments");
    // The version is joined to the text as adjacent literals, so SIMMODULE_VERSION has to be
    // defined as a quoted string.
    return {{0, "AT-ZV Version zol simulated module " SIMMODULE_VERSION}};
}

ModuleResponder::Replies ModuleResponder::error(const std::string& reason)
{
    return {{0, "AT-ZV Error " + reason}};
}

// The result is read from reason itself, so the caller must pass it in empty; text left from
// earlier would count as a failure.
bool ModuleResponder::checkAddress(const Args& args, std::string& reason)
{
    if (args.empty())
        reason = "missing address";
    else if (!isAddress(args[0]))
        reason = "bad address";
    return reason.empty();
}

// Expects the address in args[0] and the PIN in args[1]. Only the length is limited: 16 characters
// pass, 17 do not. A PIN that is too long is reported ahead of surplus arguments.
bool ModuleResponder::checkPin(const Args& args, std::string& reason)
{
    if (args.size() < 2)
        reason = "missing PIN";
    else if (args[1].size() > MAX_PIN_LENGTH)
        reason = "PIN too long";
    else if (args.size() > 2)
        reason = "too many arguments";
    return reason.empty();
}
