#include "sync_server.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "connection_server.h"
#include "sync_request.h"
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
constexpr const char* kTooSlow = "The sync request took too long to reach the sync service.";
// Both for too many requests a minute and for an account at its item or byte limit: the app
// shows it in the user's language.
constexpr const char* kLimited = "The sync service has limited this account for now. Sync will try again later.";

// How long a device is asked to wait when its account holds as much as it may: an administrator
// has to act first, so there is no point in asking again soon.
constexpr int kFullRetrySeconds = 3600;

// A request the service answers with an error status and message.
struct Refusal : std::runtime_error {
  Refusal(int status, const char* message, int retryAfter = 0)
      : std::runtime_error(message), status(status), retryAfter(retryAfter) {}
  int status;
  int retryAfter;  // seconds for a Retry-After header, 0 for none
};

// Request timing and failure notes for the log line, kept per worker thread: httplib runs a
// request's routing and its logger on the same thread.
struct RequestNote {
  std::optional<std::chrono::steady_clock::time_point> start;
  std::optional<std::size_t> in;  // body bytes read, or the length a refused body declared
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

// UTC to the millisecond: "2026-12-17T06:49:30.123Z".
std::string utcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
  return text;
}

// One log line: the object as compact JSON. Text from outside (a path) may not be UTF-8; its
// bad bytes are replaced rather than losing the line.
std::string logLine(const Json& entry) { return entry.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The declared Content-Length of a request, nothing when it has none; a value that is not a
// plain number reads as more than any limit.
std::optional<std::size_t> declaredLength(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  const std::string text = req.get_header_value("Content-Length");
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(std::stoull(text));
}

// A request that may carry a body the service has not read.
bool mayHaveBody(const httplib::Request& req) {
  const std::optional<std::size_t> length = declaredLength(req);
  return (length && *length > 0) || req.has_header("Transfer-Encoding");
}

std::optional<SyncOperation> operationAt(const std::string& path) {
  constexpr std::string_view prefix = "/api/sync/";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return syncOperationNamed(std::string_view(path).substr(prefix.size()));
}

}  // namespace

// Requests per account in the current minute of each account's own clock. Counted in this
// process: several processes in front of one database each allow the limit.
class RequestCounter {
 public:
  // Counts one request; the seconds until the account may ask again when it is over `perMinute`,
  // else 0.
  int count(std::int64_t account, std::int64_t perMinute) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (windows_.size() > 100000) forgetOld(now);
    Window& w = windows_[account];
    if (w.count == 0 || now - w.start >= std::chrono::minutes(1)) w = {now, 0};
    if (w.count >= perMinute) {
      const auto left = std::chrono::ceil<std::chrono::seconds>(w.start + std::chrono::minutes(1) - now);
      return static_cast<int>(std::max<std::int64_t>(left.count(), 1));
    }
    ++w.count;
    return 0;
  }

 private:
  struct Window {
    std::chrono::steady_clock::time_point start;
    std::int64_t count = 0;
  };
  void forgetOld(std::chrono::steady_clock::time_point now) {
    std::erase_if(windows_, [now](const auto& entry) { return now - entry.second.start >= std::chrono::minutes(1); });
  }
  std::mutex mutex_;
  std::unordered_map<std::int64_t, Window> windows_;
};

struct SyncServer::Impl {
  SyncStore& store;
  SyncServerOptions options;
  ConnectionServer http;
  RequestCounter requests;

  Impl(SyncStore& s, SyncServerOptions o)
      : store(s), options(std::move(o)), http(options.connections, [this](std::string_view line) {
          if (!options.log) return;
          Json entry = Json::object();
          entry["time"] = utcNow();
          entry["event"] = "connection";
          entry["message"] = line;
          options.log(logLine(entry));
        }) {}

  // Whether the store answers a query: what a watchdog or load balancer asks before sending
  // devices here.
  void health(httplib::Response& res) {
    try {
      if (!store.healthy()) throw std::runtime_error("the store did not answer");
      res.status = 200;
      res.set_content("ok", "text/plain");
    } catch (const std::exception& e) {
      note.error = e.what();
      res.status = 503;
      res.set_content("unavailable", "text/plain");
    }
  }

  Json handle(SyncOperation operation, std::string_view body) {
    const std::optional<SyncRequest> request = readSyncRequest(operation, body, options.maxJsonDepth);
    if (!request) throw Refusal(400, kMalformed);
    std::optional<AccountAccess> access;
    if (!request->account.empty()) access = store.findAccount(request->account);
    if (!access) throw Refusal(401, kUnknownAccount);
    if (const int wait = requests.count(access->id, access->limits.requestsPerMinuteOrDefault())) {
      throw Refusal(429, kLimited, wait);
    }
    if (!request->complete) throw Refusal(400, kMalformed);

    const std::int64_t account = access->id;
    switch (operation) {
      case SyncOperation::state: return state(account, request->app);
      case SyncOperation::init: return init(account, *request);
      case SyncOperation::pull: return pull(account, request->app, request->since);
      case SyncOperation::push: return push(account, request->app, request->items);
    }
    throw Refusal(400, kMalformed);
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

  Json init(std::int64_t account, const SyncRequest& request) {
    // Two first devices racing: the second must not replace the first one's password unasked.
    if (store.init(account, request.app, request.salt, request.verifier, request.reset) == InitOutcome::alreadySetUp) {
      throw Refusal(409, kAlreadySetUp);
    }
    Json reply = Json::object();
    reply["ready"] = true;
    return reply;
  }

  Json pull(std::int64_t account, const std::string& app, std::int64_t since) {
    std::optional<PullPage> page = store.pull(account, app, since, options.pageItems, options.pageBytes);
    if (!page) throw Refusal(409, kNotSetUp);
    Json items = Json::array();
    for (StoredItem& item : page->items) {
      Json entry = Json::object();
      entry["k"] = std::move(item.tag);
      entry["rev"] = item.rev;
      entry["del"] = item.deleted;
      entry["blob"] = std::move(item.blob);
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

  Json push(std::int64_t account, const std::string& app, const std::vector<StoredItem>& items) {
    const std::optional<PushOutcome> outcome = store.push(account, app, items);
    if (!outcome) throw Refusal(409, kNotSetUp);
    if (outcome->overLimit) throw Refusal(429, kLimited, kFullRetrySeconds);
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

  // An answer after which the connection is closed: part of the request may still be unread.
  static void refuseAndClose(httplib::Response& res, int status, const char* message) {
    ConnectionServer::closeAfterAnswer();
    res.set_header("Connection", "close");
    answer(res, status, errorBody(message));
  }

  // Reads the body itself, never past maxBodyBytes, then answers.
  void receive(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content,
               SyncOperation operation) {
    // The service reads JSON only; httplib would take a form's parts apart first.
    if (req.is_multipart_form_data()) return refuseAndClose(res, 400, kMalformed);
    if (const std::optional<std::size_t> length = declaredLength(req); length && *length > options.maxBodyBytes) {
      note.in = *length;
      return refuseAndClose(res, 413, kTooLarge);
    }
    std::string body;
    bool tooLarge = false;
    // Chunked and compressed bodies come in pieces (decompressed ones after decompression).
    const bool whole = content([&](const char* data, std::size_t size) {
      if (size > options.maxBodyBytes - body.size()) {
        tooLarge = true;
        return false;
      }
      body.append(data, size);
      return true;
    });
    note.in = body.size();
    if (tooLarge) return refuseAndClose(res, 413, kTooLarge);
    if (!whole) return refuseAndClose(res, ConnectionServer::requestExpired() ? 408 : 400,
                                      ConnectionServer::requestExpired() ? kTooSlow : kMalformed);
    route(res, operation, body);
  }

  void route(httplib::Response& res, SyncOperation operation, std::string_view body) {
    try {
      const Json reply = handle(operation, body);
      if (options.beforeAnswer) options.beforeAnswer(operationName(operation));
      answer(res, 200, reply);
    } catch (const Refusal& refusal) {
      if (refusal.retryAfter > 0) res.set_header("Retry-After", std::to_string(refusal.retryAfter));
      answer(res, refusal.status, errorBody(refusal.what()));
    } catch (const std::exception& e) {
      note.error = e.what();
      answer(res, 500, errorBody(kInternal));
    }
  }

  static std::string_view operationName(SyncOperation operation) {
    switch (operation) {
      case SyncOperation::state: return "state";
      case SyncOperation::init: return "init";
      case SyncOperation::pull: return "pull";
      case SyncOperation::push: return "push";
    }
    return "";
  }

  // Every request whose head has arrived, before any of its body: anything but a POST to one of
  // the four operations is answered here, so httplib never reads a body the service has no use
  // for.
  httplib::Server::HandlerResponse filter(const httplib::Request& req, httplib::Response& res) {
    note.start = std::chrono::steady_clock::now();
    if (req.method == "POST" && operationAt(req.path)) return httplib::Server::HandlerResponse::Unhandled;
    if ((req.method == "GET" || req.method == "HEAD") && req.path == "/healthz" && !mayHaveBody(req)) {
      health(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (mayHaveBody(req)) {
      refuseAndClose(res, 404, kNotFound);
    } else {
      answer(res, 404, errorBody(kNotFound));
    }
    return httplib::Server::HandlerResponse::Handled;
  }

  void logRequest(const httplib::Request& req, const httplib::Response& res) {
    if (!options.log) return;
    double ms = 0;
    if (note.start) ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *note.start).count();
    // A refused body was never read; its declared length is what the client tried to send.
    std::size_t in = note.in.value_or(0);
    if (!note.in) {
      if (const std::optional<std::size_t> length = declaredLength(req)) in = *length;
    }
    Json entry = Json::object();
    entry["time"] = utcNow();
    entry["method"] = printable(req.method);
    entry["path"] = printable(req.path);
    entry["status"] = res.status;
    entry["ms"] = std::round(ms * 10) / 10;
    entry["in"] = in;
    entry["out"] = res.body.size();
    if (!note.error.empty()) entry["error"] = printable(note.error);
    options.log(logLine(entry));
    note = {};
  }
};

SyncServer::SyncServer(SyncStore& store, SyncServerOptions options)
    : impl_(std::make_unique<Impl>(store, std::move(options))) {
  ConnectionServer& http = impl_->http;
  // Bodies are read by the handlers below, which hold them to maxBodyBytes whatever their
  // framing; this is httplib's own limit for anything that reaches it regardless.
  http.set_payload_max_length(impl_->options.maxBodyBytes);
  // An answer goes out as headers and body in two writes; without this the body waits for the
  // client's delayed acknowledgement, some 40 ms on every request.
  http.set_tcp_nodelay(true);
  for (const SyncOperation operation : {SyncOperation::state, SyncOperation::init, SyncOperation::pull, SyncOperation::push}) {
    http.Post(std::string("/api/sync/") + std::string(Impl::operationName(operation)),
              [this, operation](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
                impl_->receive(req, res, content, operation);
              });
  }
  http.onRequest([this](const httplib::Request& req, httplib::Response& res) { return impl_->filter(req, res); });
  // "Expect: 100-continue" with a body over the limit is refused before the client sends it.
  http.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::optional<std::size_t> length = declaredLength(req);
    if (!length || *length <= impl_->options.maxBodyBytes) return 100;
    note.in = *length;
    res.set_header("Connection", "close");
    Impl::answer(res, 413, Impl::errorBody(kTooLarge));
    return 413;
  });
  // Refusals httplib makes itself (a request line or headers it cannot read) get a message too.
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const char* message = res.status == 413 ? kTooLarge : res.status == 404 ? kNotFound : kMalformed;
    Impl::answer(res, res.status, Impl::errorBody(message));
    return httplib::Server::HandlerResponse::Handled;
  }));
  http.set_logger([this](const httplib::Request& req, const httplib::Response& res) { impl_->logRequest(req, res); });
  if (impl_->options.tls) http.useTls(impl_->options.tls);
}

SyncServer::~SyncServer() { stop(); }

int SyncServer::bind(const std::string& host, int port) {
  const int bound = impl_->http.bindTo(host, port);
  if (bound > 0) return bound;
  throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
}

bool SyncServer::serve() { return impl_->http.run(); }

void SyncServer::stop() { impl_->http.stop(); }

}  // namespace lodgera
