#pragma once

#include "app/Program.h"

#include <QApplication>
#include <QTest>

// Like QTEST_MAIN, with the application prepared as the program prepares it.
#define KORVANE_TEST_MAIN(TestObject)                                                                        \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        korvane::prepareProcess(argc, argv);                                                                 \
        QApplication application(argc, argv);                                                                \
        korvane::prepareApplication();                                                                       \
        TestObject test;                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
