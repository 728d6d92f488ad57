#include "app/CZolApp.h"

int main(int argc, char* argv[])
{
    return theApp.run(argc, argv);
}
