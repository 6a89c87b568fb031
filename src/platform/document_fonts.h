#pragma once
#include <QString>
#include <filesystem>
#include <optional>

namespace lodgera {

// The families a printed document is set in. Regular and bold share one family; the
// fallback face supplies what it lacks (Arabic script in names and addresses).
struct FontFamilies {
  QString text;
  QString fallback;
};

// The three font files of printed documents, registered with Qt on first use and kept for
// the life of the process. Use on the UI thread.
class DocumentFonts {
 public:
  // `folder` holds PublicSans-Regular.ttf, PublicSans-Bold.ttf and NotoNaskhArabic-Regular.ttf.
  explicit DocumentFonts(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The loaded families. Nothing when any of the three files cannot be loaded: that
  // document is then set in the built-in font, and the next call tries the files again.
  std::optional<FontFamilies> load();

 private:
  std::filesystem::path folder_;
  std::optional<FontFamilies> loaded_;
};

}  // namespace lodgera
