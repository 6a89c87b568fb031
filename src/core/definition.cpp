/*
 * Provides lookups over the application definition: linear searches by key, the title-key
 * fallback, reading a number from a cell, and finding collections and fields that reference a
 * collection. Each search returns the first match, so a duplicate key hides the later ones.
 * Returned pointers point into the definition's own vectors.
 */
#include "core/definition.h"

#include <stdexcept>

namespace lodgera {

const FieldDef* CollectionDef::field(const std::string& fieldKey) const {
  for (const auto& f : fields)
    if (f.key == fieldKey) return &f;
  return nullptr;
}

// With no titleField but a numberPrefix, the result is "number". With neither, and fields starting
// with "name", it is "name". With no fields at all it is "number".
std::string CollectionDef::titleKey() const {
  if (titleField) return *titleField;
  if (numberPrefix) return "number";
  return fields.empty() ? std::string("number") : fields.front().key;
}

std::optional<double> cellNumber(const CellValue& value) {
  if (const auto* real = std::get_if<double>(&value)) return *real;
  // Whole counts above 2^53 lose precision when converted to double.
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return static_cast<double>(*whole);
  return std::nullopt;
}

// Rows shorter than the column are skipped. One numeric cell anywhere is enough to make the column
// numeric, even if the other cells hold text.
bool ReportTable::isNumericColumn(int column) const {
  for (const auto& row : rows)
    if (column < static_cast<int>(row.size()) && cellNumber(row[static_cast<std::size_t>(column)]))
      return true;
  return false;
}

const CollectionDef* AppDefinition::findCollection(const std::string& key) const {
  for (const auto& c : collections)
    if (c.key == key) return &c;
  return nullptr;
}

const CollectionDef& AppDefinition::collection(const std::string& key) const {
  if (const auto* c = findCollection(key)) return *c;
  throw std::logic_error("unknown collection: " + key);
}

std::vector<const CollectionDef*> AppDefinition::childCollections(const std::string& key) const {
  std::vector<const CollectionDef*> out;
  for (const auto& c : collections) {
    if (!c.parentField) continue;
    const FieldDef* f = c.field(*c.parentField);
    // Only a parent field of ref type pointing at key counts. A parentField that names a missing
    // field or a non-ref field is skipped, whereas fieldsPointingAt takes every ref field.
    if (f && f->type == FieldType::ref && f->refCollection == key) out.push_back(&c);
  }
  return out;
}

std::vector<std::pair<const CollectionDef*, const FieldDef*>> AppDefinition::fieldsPointingAt(const std::string& key) const {
  std::vector<std::pair<const CollectionDef*, const FieldDef*>> out;
  for (const auto& c : collections)
    for (const auto& f : c.fields)
      if (f.type == FieldType::ref && f.refCollection == key) out.emplace_back(&c, &f);
  return out;
}

}  // namespace lodgera
