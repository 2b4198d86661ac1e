/*
 * Process entry point: the value VexlorOSApp::run returns becomes the exit code.
 */
#include "VexlorOS/app/VexlorOSApp.h"

int main(int argc, char **argv)
{
    return vexlor::VexlorOSApp::run(argc, argv);
}
