#pragma once
#include <stdexcept>
#include <string>

namespace lodgera {

// A refusal meant for the user. The message is English; the screen that started the
// operation translates it and shows it.
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace lodgera
