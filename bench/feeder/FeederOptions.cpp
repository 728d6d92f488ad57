// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeederOptions.h"

#include <cmath>
#include <cstdlib>

namespace {

// Turns the feeder's command line into FeederOptions and checks that the result can be run. The
// parser tries each argument as a flag first, then as an option that consumes the next argument,
// and checks the combination only after the last one. Numbers pass through one strict check that
// refuses negatives, so the -1 defaults of duration and byteCount reliably mean "not given". The
// total to send is derived from whichever of the two was set.
bool parseNumber(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    // Each test stops a different input: no digits at all (""), trailing text ("10x"), "inf" or
    // "nan", and a negative such as "-1".
    return end != text && *end == '\0' && std::isfinite(value) && value >= 0;
}

// Applies one option that takes a value. False when name is not such an option or the value
// is bad (error then says why).
bool applyValue(const std::string& name, const char* value, FeederOptions& options,
                std::string& error)
{
    double number = 0;
    if (name == "--link") {
        options.linkPath = value;
        return true;
    }
    if (name == "--pattern") {
        if (Pattern::parse(value, options.kind))
            return true;
        error = "unknown pattern: " + std::string(value);
        return false;
    }
    if (name == "--copy") {
        options.copyPath = value;
        return true;
    }
    // The options that take text have returned by now; the rest share one number check, made
    // before the name is looked up.
    if (!parseNumber(value, number)) {
        error = "bad number for " + name + ": " + value;
        return false;
    }
    if (name == "--rate") {
        options.rate = number;
    } else if (name == "--duration") {
        options.duration = number;
    } else if (name == "--bytes") {
        // The number is parsed as a double, so "1e6" is accepted as 1000000, and a fraction is cut
        // off: "10.9" gives 10.
        options.byteCount = static_cast<long long>(number);
    } else if (name == "--drain-timeout") {
        options.drainTimeout = number;
    } else if (name == "--sample-every") {
        options.sampleEvery = number;
    } else {
        error = "unknown option: " + name;
        return false;
    }
    return true;
}

// False only means that name is no flag; the caller then tries it as an option with a value, so no
// error is set here.
bool applyFlag(const std::string& name, FeederOptions& options)
{
    if (name == "--wait-open")
        options.waitOpen = true;
    else if (name == "--wait-stdin")
        options.waitStdin = true;
    else if (name == "--hold")
        options.hold = true;
    else
        return false;
    return true;
}

} // namespace

long long FeederOptions::totalBytes() const
{
    // A count of 0 is a given count too: nothing is sent.
    if (byteCount >= 0)
        return byteCount;
    // For example, a rate of 11520 for 1.5 seconds gives 17280 bytes.
    return static_cast<long long>(std::llround(rate * duration));
}

// Options are changed as the arguments are read, so after Help or Error they may hold part of the
// command line. Of a repeated option the last value counts.
FeederOptionsResult parseFeederOptions(int argc, char** argv, FeederOptions& options,
                                       std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "-h" || name == "--help")
            return FeederOptionsResult::Help;
        // Flags go before the check for a following argument, or a flag at the end of the line
        // would be reported as lacking a value.
        if (applyFlag(name, options))
            continue;
        if (i + 1 >= argc) {
            error = "missing value for " + name;
            return FeederOptionsResult::Error;
        }
        if (!applyValue(name, argv[++i], options, error))
            return FeederOptionsResult::Error;
    }
    if (options.linkPath.empty()) {
        error = "--link is required";
        return FeederOptionsResult::Error;
    }
    // Equal means both are unset (-1) or both are given; either way the length of the run is not
    // settled.
    if ((options.duration < 0) == (options.byteCount < 0)) {
        error = "give exactly one of --duration and --bytes";
        return FeederOptionsResult::Error;
    }
    // At rate 0 no byte would ever fall due and the feed would not end, so it passes only with
    // nothing to send.
    if (options.rate <= 0 && options.totalBytes() > 0) {
        error = "--rate must be above 0";
        return FeederOptionsResult::Error;
    }
    return FeederOptionsResult::Run;
}

std::string feederUsageText()
{
    return "Usage: zol-feeder --link PATH (--duration S | --bytes N) [options]\n"
           "Plays a serial device on a pseudo-terminal and writes a pattern to it at a fixed\n"
           "rate, then reports when the device's input queue has drained.\n"
           "\n"
           "  --link PATH          symbolic link to the device (replaced if it is a link)\n"
           "  --rate B             bytes per second (default 11520, 115200 baud 8N1)\n"
           "  --pattern P          lines (80 columns, CR LF), nobreak, or mixed\n"
           "  --duration S         feed for S seconds\n"
           "  --bytes N            feed N bytes\n"
           "  --wait-open          start once a program has set the device to 115200 baud\n"
           "  --wait-stdin         start on a line from standard input\n"
           "  --hold               after draining, keep the device until standard input ends\n"
           "  --copy FILE          write every byte sent to FILE too\n"
           "  --drain-timeout S    give up waiting for the drain after S seconds (default 30)\n"
           "  --sample-every S     seconds between progress lines (default 1)\n"
           "\n"
           "Standard output, one event a line, times in seconds of CLOCK_MONOTONIC:\n"
           "  device PATH | open T | start T | sample T SENT QUEUE |\n"
           "  last T SENT STALLS MAXQUEUE | drained T LAG | drain-timeout T QUEUE\n";
}
