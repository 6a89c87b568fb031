#include <gtest/gtest.h>

#include <QCoreApplication>

// Qt-side tests need an application object for timers and worker threads, but no display.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
