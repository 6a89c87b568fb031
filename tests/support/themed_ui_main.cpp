#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>

#include "screens/widgets/theme.h"
#include "support/offscreen.h"

// The main of tests that run the whole window with the program's own look, offscreen.
int main(int argc, char** argv) {
  lodgera::testing::useOffscreenUnlessSet();
  QApplication app(argc, argv);
  lodgera::Theme::apply(app, std::filesystem::path(LODGERA_SOURCE_DIR) / "assets", false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
