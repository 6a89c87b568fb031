#include <gtest/gtest.h>

#include <QApplication>

#include "support/offscreen.h"

// The main of window tests that need the toolkit's own look, not the program's, offscreen.
int main(int argc, char** argv) {
  lodgera::testing::useOffscreenUnlessSet();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
