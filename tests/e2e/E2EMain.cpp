/*
 * Hands the command line to the shared UI test harness, whose result becomes the exit code.
 */
#include "tests/support/UiHarness.h"

int main(int argc, char **argv)
{
    return vexlor::test::UiHarness::runUiTests(argc, argv);
}
