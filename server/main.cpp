// lodgera-sync-server: the sync service the app's devices meet at.
//
//   lodgera-sync-server [STORE] [--listen HOST:PORT] [limits] [--hold OPERATION:MS] [serve]
//   lodgera-sync-server [STORE] add-account|list-accounts|rotate-key|revoke-account|set-limit ...
//   lodgera-sync-server setup-code --address URL [--key KEY|-]
// STORE is --data DIR (SQLite in DIR/sync.db), --db FILE (that SQLite file) or
// --database postgresql://... .
//   lodgera-sync-server --help
//
// Serving prints "listening on HOST:PORT" as its first line on stdout (port 0 picks a free
// port) and logs one line per request on stderr. SIGTERM or SIGINT stop it cleanly.
// --hold is for fault tests: every request of that operation is stored, then "holding
// OPERATION" is printed on stdout and the answer waits MS milliseconds.
// help() below lists every limit with its default (`--help` prints it).

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "account_commands.h"
#include "setup_code_command.h"
#include "sqlite_sync_store.h"
#include "sync_server.h"
#include "sync_store.h"
#include "tls_context.h"

namespace {

// The parsed command line. Each field starts at the value used when no flag sets it, and parse
// only ever overwrites fields.
struct Arguments {
  std::string db;        // --db FILE
  std::string data;      // --data DIR
  std::string database;  // --database URI
  // Passed to openSyncStore with the store location. --db-connections accepts 1 to 1000.
  std::size_t connections = 8;
  lodgera::AccountCommand account;
  std::string host = "127.0.0.1";
  int port = 8787;
  lodgera::SyncServerOptions options;
  // Stays "serve" unless a word changes it. Once it names an account command, parse hands every
  // later word that is not a store flag to readAccountOption.
  std::string command = "serve";
  std::string holdOperation;
  // At most 3,600,000 (one hour), the bound parse passes to number.
  unsigned long long holdMs = 0;
  std::string tlsCert;
  std::string tlsKey;
};

// Printed on stderr when parsing or an account command's check fails (exit 2), and on stdout
// before help() for --help.
constexpr const char* kUsage =
    "usage: lodgera-sync-server [STORE] [--listen HOST:PORT] [LIMITS] [--hold OPERATION:MS] [serve]\n"
    "       lodgera-sync-server [STORE] add-account [--name TEXT] [--address URL]\n"
    "       lodgera-sync-server [STORE] list-accounts\n"
    "       lodgera-sync-server [STORE] rotate-key ID [--address URL]\n"
    "       lodgera-sync-server [STORE] revoke-account ID\n"
    "       lodgera-sync-server [STORE] set-limit ID [--items N|default] [--bytes N|default] [--rpm N|default]\n"
    "       lodgera-sync-server setup-code --address URL [--key KEY|-]\n"
    "       lodgera-sync-server --help\n"
    "STORE: --data DIR | --db FILE | --database postgresql://... [--db-connections N]\n"
    "TLS:   [--tls-cert FILE --tls-key FILE] with serve\n";

// What --help prints after the usage: the limits with their defaults, read from the options
// themselves so that the two cannot differ.
std::string help() {
  // A default-constructed options object, so every bracketed default shown is the value serve uses
  // when no flag overrides it.
  const lodgera::SyncServerOptions d;
  const lodgera::ConnectionLimits& c = d.connections;
  const auto n = [](auto value) { return std::to_string(value); };
  // Integer division truncates, so 1500 ms would print as "1".
  const auto seconds = [](std::chrono::milliseconds ms) { return std::to_string(ms.count() / 1000); };
  return "\n"
         "Serves the sync service (POST /api/sync/state, init, pull, push) on HOST:PORT\n"
         "(default 127.0.0.1:8787). setup-code prints the one text that sets a device up for the\n"
         "account KEY at URL (the key is read from standard input without --key).\n"
         "\n"
         "Store (the last one given; without any, the SQLite file lodgera-sync.db here):\n"
         "  --data DIR              SQLite in DIR/sync.db, DIR created when missing: one machine\n"
         "  --db FILE               SQLite in FILE\n"
         "  --database URI          PostgreSQL (postgresql://USER@HOST/DB; keep its password in a\n"
         "                          password file, PGPASSFILE, rather than in the URI, which the\n"
         "                          process list shows): many hotels, several service processes\n"
         "  --db-connections N      PostgreSQL connections at most [8]\n"
         "The schema is created or brought up to date when the service or a command starts.\n"
         "\n"
         "Accounts:\n"
         "  add-account             creates an account and prints its key once (only a hash is\n"
         "                          kept); --name TEXT labels it, --address URL also prints the\n"
         "                          setup code for the key at that service address\n"
         "  list-accounts           id, status, holdings, limits, creation, name; never a key\n"
         "  rotate-key ID           a new key for the account (the old one stops working; a\n"
         "                          revoked account works again); --address URL as above\n"
         "  revoke-account ID       the key stops working; the data is kept\n"
         "  set-limit ID            --items N, --bytes N (item tags and blobs), --rpm N (requests\n"
         "                          a minute), each a number or \"default\" [" +
         n(lodgera::AccountLimits::kDefaultItems) + ", " + n(lodgera::AccountLimits::kDefaultBytes) + ", " +
         n(lodgera::AccountLimits::kDefaultRequestsPerMinute) + "];\n"
         "                          beyond one, 429 with Retry-After and the app says the account\n"
         "                          is limited; a push that does not grow past a limit still goes\n"
         "                          through, so devices can delete\n"
         "\n"
         "  --tls-cert FILE         serve HTTPS (TLS 1.2 or later) with this PEM certificate chain\n"
         "  --tls-key FILE          and this PEM private key (without a passphrase); both or neither\n"
         "\n"
         "Limits [defaults]:\n"
         "  --max-body BYTES        request body at most [" + n(d.maxBodyBytes) + "]; a larger declared\n"
         "                          length is refused with 413 before any of the body is read, a\n"
         "                          chunked or compressed body as soon as it passes the limit; the\n"
         "                          connection is then closed\n"
         "  --max-depth N           a body must be a JSON object whose arrays and objects nest at\n"
         "                          most N deep [" + n(d.maxJsonDepth) + "], else 400 (the body is depth 1, a pushed\n"
         "                          item depth 3)\n"
         "  --page-items N          items per pull answer at most [" + n(d.pageItems) + "]\n"
         "  --page-bytes BYTES      item tags and blobs per pull answer at most [" + n(d.pageBytes) + "];\n"
         "                          the rest waits behind \"more\"; a page always holds one item\n"
         "  --request-seconds S     a request's head and body must arrive within S seconds of its\n"
         "                          first byte [" + seconds(c.requestDeadline) + "], else 408 and the connection is closed\n"
         "  --idle-seconds S        a connection with no request in progress (keep-alive or new)\n"
         "                          is closed after S seconds [" + seconds(c.idleLimit) + "]\n"
         "  --workers N             threads serving requests whose head has arrived [" + n(c.workers) + "];\n"
         "                          idle connections and heads still arriving hold none of them\n"
         "  --max-connections N     open connections at most [" + n(c.maxConnections) + "]; beyond it, the\n"
         "                          connection that has waited longest for its request is closed\n"
         "Fixed: a request line and headers of at most " + n(c.maxHeadBytes) + " bytes (else 431); at most\n" +
         n(c.requestsPerConnection) + " requests per connection; a read or write that makes no progress for " +
         seconds(c.stallLimit) + " seconds\n"
         "ends the connection. After a refusal that leaves part of a body unread, at most " + n(c.lingerBytes) + "\n"
         "bytes more are read and dropped, for at most " + seconds(c.lingerTime) + " seconds, so that the client\n"
         "hears the answer.\n";
}

// Only plain decimal digits, at most 12 of them, get to stoull. Any such value is below 10^12, so
// stoull neither throws nor overflows. Signs, spaces and an empty string are refused, and so is a
// value above `max`: "65536" with max 65535 gives nullopt.
std::optional<unsigned long long> number(const std::string& text, unsigned long long max) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12) return std::nullopt;
  const unsigned long long value = std::stoull(text);
  if (value > max) return std::nullopt;
  return value;
}

// "HOST:PORT", with an IPv6 host in brackets ("[::1]:8787").
bool parseListen(const std::string& text, Arguments& args) {
  // The last colon separates the port, so "[::1]:8787" splits before "8787". A colon at position 0
  // means the host is empty.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  // Brackets are removed only when both are present: "[::1]" becomes "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const auto port = number(text.substr(colon + 1), 65535);
  // An empty host catches "[]:80". Port 0 passes, because number has no lower bound, and the
  // server then picks a free port.
  if (host.empty() || !port) return false;
  args.host = host;
  args.port = static_cast<int>(*port);
  return true;
}

// A flag that takes a value matches only when another word follows it. A trailing "--listen"
// therefore falls through to the final else, and the whole command line is refused.
std::optional<Arguments> parse(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    // A prefix test: every word starting with "--db" stays with the store flags, and that includes
    // --db-connections.
    if (args.command != "serve" && args.command != "help" && arg.rfind("--db", 0) != 0 &&
        arg != "--data" && arg != "--database") {
      // The words after an account command are its own.
      if (!lodgera::readAccountOption(argc, argv, i, args.account)) return std::nullopt;
      // Steps back by one because the loop's ++i runs next. Parsing then continues from the index
      // that readAccountOption left in i.
      --i;
      continue;
    }
    if ((arg == "--db" || arg == "--data" || arg == "--database") && hasValue) {
      // The last store named counts, so a configuration can name one after a default.
      args.db.clear();
      args.data.clear();
      args.database.clear();
      (arg == "--db" ? args.db : arg == "--data" ? args.data : args.database) = argv[++i];
    } else if (arg == "--db-connections" && hasValue) {
      // 0 is refused, like the other counts below: a pool, page or limit of zero could serve
      // nothing.
      const auto value = number(argv[++i], 1000);
      if (!value || *value == 0) return std::nullopt;
      args.connections = static_cast<std::size_t>(*value);
    } else if (arg == "--listen" && hasValue) {
      if (!parseListen(argv[++i], args)) return std::nullopt;
    } else if (arg == "--max-body" && hasValue) {
      // 1ull << 34 is 17,179,869,184 bytes (16 GiB), which is the ceiling for --max-body and for
      // --page-bytes.
      const auto value = number(argv[++i], 1ull << 34);
      if (!value || *value == 0) return std::nullopt;
      args.options.maxBodyBytes = static_cast<std::size_t>(*value);
    } else if (arg == "--page-items" && hasValue) {
      const auto value = number(argv[++i], 100000);
      if (!value || *value == 0) return std::nullopt;
      args.options.pageItems = static_cast<std::size_t>(*value);
    } else if (arg == "--page-bytes" && hasValue) {
      const auto value = number(argv[++i], 1ull << 34);
      if (!value || *value == 0) return std::nullopt;
      args.options.pageBytes = static_cast<std::size_t>(*value);
    } else if (arg == "--max-depth" && hasValue) {
      // The deepest body the service reads: an object, its "items" array and one item.
      const auto value = number(argv[++i], 1000);
      // A depth below 3 could not hold the body object, its "items" array and one item, so no push
      // could pass.
      if (!value || *value < 3) return std::nullopt;
      args.options.maxJsonDepth = static_cast<std::size_t>(*value);
    } else if (arg == "--request-seconds" && hasValue) {
      // Both time limits accept 1 to 3600 seconds.
      const auto value = number(argv[++i], 3600);
      if (!value || *value == 0) return std::nullopt;
      args.options.connections.requestDeadline = std::chrono::seconds(*value);
    } else if (arg == "--idle-seconds" && hasValue) {
      const auto value = number(argv[++i], 3600);
      if (!value || *value == 0) return std::nullopt;
      args.options.connections.idleLimit = std::chrono::seconds(*value);
    } else if (arg == "--workers" && hasValue) {
      const auto value = number(argv[++i], 1024);
      if (!value || *value == 0) return std::nullopt;
      args.options.connections.workers = static_cast<std::size_t>(*value);
    } else if (arg == "--max-connections" && hasValue) {
      // Every connection is a file descriptor; the usual limit per process is 1024.
      const auto value = number(argv[++i], 100000);
      if (!value || *value == 0) return std::nullopt;
      args.options.connections.maxConnections = static_cast<std::size_t>(*value);
    } else if (arg == "--hold" && hasValue) {
      // The operation is the text before the first colon, and the milliseconds are the rest.
      // "push:0" holds nothing but still prints the "holding" line. ":500" leaves holdOperation
      // empty, which serve treats as no hold.
      const std::string value = argv[++i];
      const std::size_t colon = value.find(':');
      if (colon == std::string::npos) return std::nullopt;
      const auto ms = number(value.substr(colon + 1), 3'600'000);
      if (!ms) return std::nullopt;
      args.holdOperation = value.substr(0, colon);
      args.holdMs = *ms;
    } else if (arg == "--tls-cert" && hasValue) {
      // Only the path is kept here. main reads the file, and parse's final check requires
      // --tls-key as well.
      args.tlsCert = argv[++i];
    } else if (arg == "--tls-key" && hasValue) {
      args.tlsKey = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      // Whichever of --help, serve or an account word comes last decides the command. After an
      // account word, a "--help" goes to readAccountOption instead.
      args.command = "help";
    } else if (arg == "serve") {
      args.command = arg;
    } else if (lodgera::isAccountCommand(arg)) {
      args.command = arg;
      args.account.name = arg;
    } else {
      return std::nullopt;
    }
  }
  // A certificate without its key (or the other way round) cannot serve TLS.
  if (args.tlsCert.empty() != args.tlsKey.empty()) return std::nullopt;
  return args;
}

int serve(lodgera::SyncStore& store, Arguments& args) {
  // The signals are taken by one waiting thread; every thread started after this inherits
  // the mask, so no request thread is interrupted by them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // With SIGPIPE ignored, a write to a client that has gone away fails with an error instead of
  // ending the whole process.
  signal(SIGPIPE, SIG_IGN);

  // Shared by the per-request log and the "holding" line so that lines from different workers do
  // not interleave. The lambdas capture it by reference, which holds because the server is
  // destroyed before serve returns.
  std::mutex logMutex;
  args.options.log = [&logMutex](std::string_view line) {
    std::lock_guard lock(logMutex);
    std::cerr << line << '\n';
  };
  if (!args.holdOperation.empty()) {
    // Captures args by reference. That is sound because main owns args and it outlives the server.
    args.options.beforeAnswer = [&args, &logMutex](std::string_view operation) {
      if (operation != args.holdOperation) return;
      {
        std::lock_guard lock(logMutex);
        std::cout << "holding " << operation << std::endl;
      }
      // The sleep happens on the worker thread that serves this request, so that worker is
      // occupied for the whole hold.
      std::this_thread::sleep_for(std::chrono::milliseconds(args.holdMs));
    };
  }
  lodgera::SyncServer server(store, args.options);
  // The bound port is printed, not the requested one, so with port 0 the output names the free
  // port that was chosen.
  const int port = server.bind(args.host, args.port);
  std::cout << "listening on " << args.host << ":" << port << std::endl;

  std::atomic<bool> serving{true};
  // The 200 ms timeout lets the waiter see `serving` turn false when serve() returns for another
  // reason. Without it, join below could block until a signal arrived.
  std::thread waiter([&] {
    while (serving) {
      const timespec wait{0, 200'000'000};
      const int signal = sigtimedwait(&stopSignals, nullptr, &wait);
      // On timeout sigtimedwait returns -1, which is neither signal, and the loop goes round
      // again.
      if (signal == SIGTERM || signal == SIGINT) {
        std::cerr << "stopping on signal " << signal << '\n';
        server.stop();
        return;
      }
    }
  });
  // Blocks until stop() is called from the waiter or the server ends on its own; requests in
  // progress finish first.
  const bool ok = server.serve();
  serving = false;
  waiter.join();
  return ok ? 0 : 1;
}

}  // namespace

// Exit codes: 2 for usage errors, 1 for a failure at run time, and otherwise the command's own
// result.
int main(int argc, char** argv) {
  // setup-code is dispatched before parse because it takes its own arguments after the word and
  // needs no store.
  if (argc >= 2 && std::string(argv[1]) == "setup-code") return lodgera::setupCodeCommand(argc - 2, argv + 2);
  std::optional<Arguments> args = parse(argc, argv);
  if (!args) {
    std::cerr << kUsage;
    return 2;
  }
  if (args->command == "help") {
    std::cout << kUsage << help();
    return 0;
  }
  if (lodgera::isAccountCommand(args->command)) {
    // The account command's arguments are checked before any store opens. A rejected command
    // therefore never creates or upgrades a database schema.
    if (const std::optional<std::string> problem = lodgera::checkAccountCommand(args->account)) {
      std::cerr << "lodgera-sync-server: " << *problem << '\n' << kUsage;
      return 2;
    }
  }
  try {
    // Read before the database opens, so a wrong file is reported before anything else.
    if (!args->tlsCert.empty()) args->options.tls = lodgera::TlsContext::fromFiles(args->tlsCert, args->tlsKey);
    // At most one of the three is non-empty after parse. Without any store flag the default is
    // lodgera-sync.db in the working directory.
    std::string location = args->database;
    if (!args->data.empty()) location = lodgera::SqliteSyncStore::fileInDataFolder(args->data).string();
    if (!args->db.empty()) location = args->db;
    if (location.empty()) location = "lodgera-sync.db";
    // The store is held until main returns, so the references that serve and the account commands
    // keep to it stay valid.
    const std::unique_ptr<lodgera::SyncStore> store = lodgera::openSyncStore(location, args->connections);
    if (lodgera::isAccountCommand(args->command)) return lodgera::runAccountCommand(*store, args->account);
    return serve(*store, *args);
  } catch (const std::exception& e) {
    std::cerr << "lodgera-sync-server: " << e.what() << '\n';
    return 1;
  }
}
