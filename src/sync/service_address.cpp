#include "sync/service_address.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace lodgera {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Four decimal parts of 0 to 255, the first 127; short and hexadecimal forms do not count,
// because resolvers disagree on what they mean.
bool isLoopbackIpv4(std::string_view host) {
  int parts = 0;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (part.size() > 1 && part.front() == '0') return false;
    const int value = std::stoi(std::string(part));
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  const std::string name = lower(host);
  return name == "localhost" || name == "::1" || name == "0:0:0:0:0:0:0:1" || isLoopbackIpv4(name);
}

bool sendsKeyInClear(std::string_view address) {
  // Leading and trailing white space is what the turn-on trims before use.
  while (!address.empty() && std::isspace(static_cast<unsigned char>(address.front()))) address.remove_prefix(1);
  while (!address.empty() && std::isspace(static_cast<unsigned char>(address.back()))) address.remove_suffix(1);
  constexpr std::string_view scheme = "http://";
  if (address.size() < scheme.size() || lower(address.substr(0, scheme.size())) != scheme) return false;
  std::string_view authority = address.substr(scheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Only what a plain host and port are made of; anything else may lead a URL reader to
  // another host than the one read here ("http://127.0.0.1@elsewhere").
  if (authority.empty() ||
      authority.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") !=
          std::string_view::npos)
    return true;
  std::string_view host = authority;
  if (host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return true;
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return true;
    host = host.substr(1, close - 1);
  } else {
    const std::size_t colon = host.find(':');
    if (host.find('[') != std::string_view::npos || host.find(']') != std::string_view::npos) return true;
    if (colon != std::string_view::npos) {
      if (host.find(':', colon + 1) != std::string_view::npos) return true;
      host = host.substr(0, colon);
    }
  }
  return !isLoopbackHost(host);
}

}  // namespace lodgera
