#pragma once

#include <QObject>

// Runs a Qt Test object inside a real App (settings, icon kit, picture formats), started in a
// fresh temporary working directory, as the program runs in its own.
int runAppTest(QObject *test, int argc, char **argv);

#define PICSHELF_APP_TEST_MAIN(TestClass)              \
    int main(int argc, char **argv)                    \
    {                                                  \
        TestClass test;                                \
        return runAppTest(&test, argc, argv);          \
    }
