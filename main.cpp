// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CZolApp.h"

// Passes the arguments to theApp; its result becomes the exit code.
int main(int argc, char* argv[])
{
    return theApp.run(argc, argv);
}
