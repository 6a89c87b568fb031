#include "platform/document_fonts.h"

#include <QFontDatabase>
#include <QStringList>
#include <vector>

namespace lodgera {

std::optional<FontFamilies> DocumentFonts::load() {
  if (loaded_) return loaded_;
  // The fallback face first, so a half-loaded set is never left registered as the text face.
  const char* files[] = {"NotoNaskhArabic-Regular.ttf", "PublicSans-Regular.ttf", "PublicSans-Bold.ttf"};
  std::vector<int> ids;
  QStringList families;
  for (const char* file : files) {
    int id = QFontDatabase::addApplicationFont(QString::fromStdString((folder_ / file).string()));
    QStringList names = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
    if (id >= 0) ids.push_back(id);
    if (names.isEmpty()) {
      for (int loadedId : ids) QFontDatabase::removeApplicationFont(loadedId);
      return std::nullopt;
    }
    families.push_back(names.front());
  }
  loaded_ = FontFamilies{families[1], families[0]};
  return loaded_;
}

}  // namespace lodgera
