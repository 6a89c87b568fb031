/*
 * Test helpers that build Bytes either from text or from hex read two digits at a time, dropping
 * an unpaired final digit.
 */
#pragma once
#include <string>
#include <string_view>

#include "sync/bytes.h"

namespace lodgera::test {

inline Bytes fromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

inline Bytes bytes(std::string_view text) { const ByteView v = bytesOf(text); return {v.begin(), v.end()}; }

}  // namespace lodgera::test
