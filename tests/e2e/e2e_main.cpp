#include <gtest/gtest.h>

#include <QCoreApplication>

// The devices need an event loop for their network replies and worker threads, no display.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
