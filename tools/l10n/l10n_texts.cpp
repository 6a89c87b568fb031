// Prints the texts of the hotel definition that the screens translate, as a JSON array of
// {"text", "origin"} objects; scripts/l10n-keys merges them into assets/l10n/keys.json.
#include <iostream>

#include "core/json.h"
#include "hotel/hotel_definition.h"
#include "tools/l10n/definition_texts.h"

int main() {
  lodgera::Json out = lodgera::Json::array();
  for (const auto& t : lodgera::definitionTexts(lodgera::buildHotelDefinition()))
    out.push_back(lodgera::Json{{"text", t.text}, {"origin", t.origin}});
  std::cout << out.dump(1) << '\n';
  return 0;
}
