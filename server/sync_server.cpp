#include "sync_server.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "sync_store.h"

namespace lodgera {
namespace {

using Json = nlohmann::ordered_json;

// Messages the app shows its user as they are, so they speak to the person at the desk.
constexpr const char* kUnknownAccount = "This sync account key is not known. Check the account key in the sync settings.";
constexpr const char* kMalformed = "The sync service could not read the request.";
constexpr const char* kTooLarge = "The sync request is too large for the sync service.";
constexpr const char* kNotSetUp = "Sync is not set up for this account yet. Turn sync on again.";
constexpr const char* kAlreadySetUp =
    "Another device has just set up sync for this account. Turn sync on again with its password.";
constexpr const char* kNotFound = "This address does not offer the sync service.";
constexpr const char* kInternal = "The sync service had a problem. Sync will try again later.";

constexpr std::size_t kMaxAppLength = 100;
constexpr std::size_t kMaxSaltLength = 256;
constexpr std::size_t kMaxVerifierLength = 4096;
constexpr std::size_t kMaxTagLength = 128;

// A request the service answers with an error status and message.
struct Refusal : std::runtime_error {
  Refusal(int status, const char* message) : std::runtime_error(message), status(status) {}
  int status;
};

std::string requiredText(const Json& request, const char* name, std::size_t maxLength) {
  const auto it = request.find(name);
  if (it == request.end() || !it->is_string()) throw Refusal(400, kMalformed);
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty() || text.size() > maxLength) throw Refusal(400, kMalformed);
  return text;
}

bool optionalFlag(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw Refusal(400, kMalformed);
  return it->get<bool>();
}

std::int64_t wholeNumber(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw Refusal(400, kMalformed);
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  throw Refusal(400, kMalformed);
}

// Request timing and failure notes for the log line, kept per worker thread: httplib runs a
// request's routing and its logger on the same thread.
struct RequestNote {
  std::optional<std::chrono::steady_clock::time_point> start;
  std::string error;
};
thread_local RequestNote note;

// Paths come from outside; keep control characters out of the log.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 200)) {
    out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  }
  return out;
}

std::string utcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace

struct SyncServer::Impl {
  SyncStore& store;
  SyncServerOptions options;
  httplib::Server http;

  Impl(SyncStore& s, SyncServerOptions o) : store(s), options(std::move(o)) {}

  Json handle(std::string_view operation, const std::string& body) {
    const Json request = Json::parse(body, nullptr, false);
    if (!request.is_object()) throw Refusal(400, kMalformed);
    const auto key = request.find("account");
    std::optional<std::int64_t> account;
    if (key != request.end() && key->is_string() && !key->get_ref<const std::string&>().empty()) {
      account = store.findAccount(key->get_ref<const std::string&>());
    }
    if (!account) throw Refusal(401, kUnknownAccount);
    const std::string app = requiredText(request, "app", kMaxAppLength);

    if (operation == "state") return state(*account, app);
    if (operation == "init") return init(*account, app, request);
    if (operation == "pull") return pull(*account, app, request);
    return push(*account, app, request);
  }

  Json state(std::int64_t account, const std::string& app) {
    Json reply = Json::object();
    const std::optional<SpaceState> space = store.state(account, app);
    reply["ready"] = space.has_value();
    if (space) {
      reply["salt"] = space->salt;
      reply["verifier"] = space->verifier;
    }
    return reply;
  }

  Json init(std::int64_t account, const std::string& app, const Json& request) {
    const std::string salt = requiredText(request, "salt", kMaxSaltLength);
    const std::string verifier = requiredText(request, "verifier", kMaxVerifierLength);
    const bool reset = optionalFlag(request, "reset");
    // Two first devices racing: the second must not replace the first one's password unasked.
    if (store.init(account, app, salt, verifier, reset) == InitOutcome::alreadySetUp) throw Refusal(409, kAlreadySetUp);
    Json reply = Json::object();
    reply["ready"] = true;
    return reply;
  }

  Json pull(std::int64_t account, const std::string& app, const Json& request) {
    std::int64_t since = 0;
    if (const auto it = request.find("since"); it != request.end() && !it->is_null()) since = wholeNumber(*it);
    const std::optional<PullPage> page = store.pull(account, app, since, options.pageItems);
    if (!page) throw Refusal(409, kNotSetUp);
    Json items = Json::array();
    for (const StoredItem& item : page->items) {
      Json entry = Json::object();
      entry["k"] = item.tag;
      entry["rev"] = item.rev;
      entry["del"] = item.deleted;
      entry["blob"] = item.blob;
      entry["seq"] = item.seq;
      items.push_back(std::move(entry));
    }
    Json reply = Json::object();
    reply["verifier"] = page->verifier;
    reply["items"] = std::move(items);
    reply["seq"] = page->seq;
    reply["more"] = page->more;
    return reply;
  }

  Json push(std::int64_t account, const std::string& app, const Json& request) {
    const auto list = request.find("items");
    if (list == request.end() || !list->is_array()) throw Refusal(400, kMalformed);
    std::vector<StoredItem> items;
    items.reserve(list->size());
    for (const Json& entry : *list) {
      if (!entry.is_object()) throw Refusal(400, kMalformed);
      StoredItem item;
      item.tag = requiredText(entry, "k", kMaxTagLength);
      const auto rev = entry.find("rev");
      if (rev == entry.end()) throw Refusal(400, kMalformed);
      item.rev = wholeNumber(*rev);
      item.deleted = optionalFlag(entry, "del");
      const auto blob = entry.find("blob");
      if (blob == entry.end() || !blob->is_string()) throw Refusal(400, kMalformed);
      item.blob = blob->get<std::string>();
      items.push_back(std::move(item));
    }
    const std::optional<PushOutcome> outcome = store.push(account, app, items);
    if (!outcome) throw Refusal(409, kNotSetUp);
    Json reply = Json::object();
    reply["accepted"] = outcome->accepted;
    reply["seq"] = outcome->seq;
    return reply;
  }

  static void answer(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
  }

  static Json errorBody(const char* message) {
    Json body = Json::object();
    body["error"] = message;
    return body;
  }

  void route(const httplib::Request& req, httplib::Response& res, std::string_view operation) {
    try {
      const Json reply = handle(operation, req.body);
      if (options.beforeAnswer) options.beforeAnswer(operation);
      answer(res, 200, reply);
    } catch (const Refusal& refusal) {
      answer(res, refusal.status, errorBody(refusal.what()));
    } catch (const std::exception& e) {
      note.error = e.what();
      answer(res, 500, errorBody(kInternal));
    }
  }

  void logRequest(const httplib::Request& req, const httplib::Response& res) {
    if (!options.log) return;
    double ms = 0;
    if (note.start) ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *note.start).count();
    // A refused body was never read; its declared length is what the client tried to send.
    std::size_t in = req.body.size();
    if (in == 0 && req.has_header("Content-Length")) {
      in = static_cast<std::size_t>(std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10));
    }
    char timing[64];
    std::snprintf(timing, sizeof timing, " %d %.1fms in=%zu out=%zu", res.status, ms, in, res.body.size());
    std::string line = utcNow() + " " + printable(req.method) + " " + printable(req.path) + timing;
    if (!note.error.empty()) line += " error=" + printable(note.error);
    options.log(line);
    note = {};
  }
};

SyncServer::SyncServer(SyncStore& store, SyncServerOptions options)
    : impl_(std::make_unique<Impl>(store, std::move(options))) {
  httplib::Server& http = impl_->http;
  http.set_payload_max_length(impl_->options.maxBodyBytes);
  // An answer goes out as headers and body in two writes; without this the body waits for the
  // client's delayed acknowledgement, some 40 ms on every request.
  http.set_tcp_nodelay(true);
  for (const char* operation : {"state", "init", "pull", "push"}) {
    http.Post(std::string("/api/sync/") + operation, [this, operation](const httplib::Request& req, httplib::Response& res) {
      impl_->route(req, res, operation);
    });
  }
  http.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    note.start = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Refusals httplib makes itself (unknown path, body too large) get a message too.
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const char* message = res.status == 413 ? kTooLarge : res.status == 404 ? kNotFound : kMalformed;
    Impl::answer(res, res.status, Impl::errorBody(message));
    return httplib::Server::HandlerResponse::Handled;
  }));
  http.set_logger([this](const httplib::Request& req, const httplib::Response& res) { impl_->logRequest(req, res); });
}

SyncServer::~SyncServer() { stop(); }

int SyncServer::bind(const std::string& host, int port) {
  if (port == 0) {
    const int bound = impl_->http.bind_to_any_port(host);
    if (bound > 0) return bound;
  } else if (impl_->http.bind_to_port(host, port)) {
    return port;
  }
  throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
}

bool SyncServer::serve() { return impl_->http.listen_after_bind(); }

void SyncServer::stop() { impl_->http.stop(); }

}  // namespace lodgera
