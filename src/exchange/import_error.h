#pragma once
#include <stdexcept>
#include <string>

namespace lodgera {

// A refusal of an import file. The message is English, meant for the user, and is the
// whole text of what(); the screen that started the import translates and shows it.
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace lodgera
