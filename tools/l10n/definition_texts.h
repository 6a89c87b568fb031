#pragma once
#include <string>
#include <vector>

#include "core/definition.h"

namespace lodgera {

// A text of the definition that the screens pass through `tr`, and where it comes from.
struct DefinitionText {
  std::string text;
  std::string origin;  // such as "bookings: field label", for whoever reads the list
};

// Every text of the definition that the screens translate: the tagline, collection labels,
// each record-name title as a whole text (recordNameTemplates), field labels, choices, computed-column labels, action labels, document titles, dashboard
// tiles and lists, report titles, descriptions and column headings. Badges, computed
// columns and report cells make their texts from the records, so those are gathered by
// running them over the sample data and over copies of each sample record with every choice
// and on/off value tried in turn; what merely repeats a stored value (a name, a number) or
// holds no letter (a date, a dash) is left out. Definition order, repeats kept.
std::vector<DefinitionText> definitionTexts(const AppDefinition& definition);

}  // namespace lodgera
