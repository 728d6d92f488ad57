// SPDX-License-Identifier: GPL-3.0-or-later

#include "SimOptions.h"

#include <cstring>

namespace {

// Takes the value of an option given as "--name VALUE" or "--name=VALUE". Returns false when
// the argument at index is not this option; sets error when the value is missing.
bool takeValue(const char* name, int argc, char** argv, int& index, std::string& value,
               std::string& error)
{
    const char* arg = argv[index];
    const size_t nameLength = std::strlen(name);
    if (std::strncmp(arg, name, nameLength) != 0)
        return false;
    // For "--link=/tmp/a" nameLength is 6, arg[6] is '=' and the value starts at arg[7].
    if (arg[nameLength] == '=') {
        value = arg + nameLength + 1;
    } else if (arg[nameLength] != '\0') {
        // A longer word that merely begins with the name, such as "--links", is not this option.
        return false;
    } else if (index + 1 < argc) {
        // Moves the caller's loop index as well, so the value is not parsed again as an argument.
        value = argv[++index];
    } else {
        error = std::string(name) + " needs a value";
        // True although there is no value: the option was recognised, and false would make the
        // caller replace this error with "unknown argument".
        return true;
    }
    // Catches "--link=" as well as an empty string given as the next argument.
    if (value.empty())
        error = std::string(name) + " needs a value";
    return true;
}

} // namespace

SimOptionsResult parseSimOptions(int argc, char** argv, SimOptions& options, std::string& error)
{
    // The loop takes any text in error as a failure, so a leftover from the caller would stop it
    // at the first argument.
    error.clear();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Returns at once, so arguments after --help are not checked, while a bad one before it
        // has already ended the loop with Error.
        if (arg == "--help" || arg == "-h")
            return SimOptionsResult::Help;
        if (arg == "--quiet" || arg == "-q") {
            // The && tries --log only if the argument was not --link, and the error is set only
            // when both decline it.
            options.quiet = true;
        } else if (!takeValue("--link", argc, argv, i, options.linkPath, error) &&
                   !takeValue("--log", argc, argv, i, options.logPath, error)) {
            error = "unknown argument: " + arg;
        }
        if (!error.empty())
            return SimOptionsResult::Error;
    }
    return SimOptionsResult::Run;
}

std::string simUsageText()
{
    // Ends with its own line break, so main() adds none.
    return "Usage: zol-simmodule [--link PATH] [--log FILE] [--quiet]\n"
           "       zol-simmodule -h | --help\n"
           "\n"
           "Plays an AT+ZV Bluetooth module on a pseudo-terminal, so that zol can be tried\n"
           "without hardware. Prints the device path as its first line of output, then\n"
           "answers every command line ending in CR until it gets SIGTERM, SIGINT or SIGHUP.\n"
           "\n"
           "  --link PATH   also make PATH a symbolic link to the device (an existing\n"
           "                symbolic link is replaced, any other file is left alone);\n"
           "                removed again at exit\n"
           "  --log FILE    append every line received to FILE\n"
           "  -q, --quiet   do not report the traffic on standard error\n"
           "  -h, --help    show this text and exit\n"
           "\n"
           "Example: zol-simmodule --link /tmp/zol-com1 &  ZOL_COM1=/tmp/zol-com1 zol\n";
}
