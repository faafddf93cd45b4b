// The log tests run with an application object, as the program does: each device step of a
// download runs on a worker of its own while this thread waits for it and serves its events.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
