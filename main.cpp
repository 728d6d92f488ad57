#include "app/CZolApp.h"
#include "app/DisplayPlatform.h"

int main(int argc, char* argv[])
{
    DisplayPlatform::preferX11();
    return theApp.run(argc, argv);
}
