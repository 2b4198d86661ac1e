#include <gtest/gtest.h>

#include <QCoreApplication>

// One Qt application object for the whole test program, so timers, network replies and queued
// signals work in every test. Programs that show widgets link their own main with QApplication.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
