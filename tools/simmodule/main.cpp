// SPDX-License-Identifier: GPL-3.0-or-later

#include "SimModule.h"
#include "SimOptions.h"

#include <iostream>

// Turns the command line into an exit code: 0 after the help text, 2 for bad arguments, otherwise
// what SimModule::run() returns once the module has stopped or failed.
int main(int argc, char** argv)
{
    SimOptions options;
    std::string error;
    switch (parseSimOptions(argc, argv, options, error)) {
    case SimOptionsResult::Help:
        std::cout << simUsageText();
        return 0;
    case SimOptionsResult::Error:
        std::cerr << "zol-simmodule: " << error << "\nTry 'zol-simmodule --help'." << std::endl;
        return 2;
    case SimOptionsResult::Run:
        break;
    }
    SimModule module(options);
    return module.run();
}
