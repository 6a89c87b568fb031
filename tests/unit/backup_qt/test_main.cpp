#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/offscreen.h"

// The controller needs an application object for its timers and worker threads, but no display.
int main(int argc, char** argv) {
  lodgera::testing::useOffscreenUnlessSet();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
