#pragma once
// A throwaway PostgreSQL server for tests and benchmarks: initdb and pg_ctl in a folder of its
// own under the system's temporary folder, listening on a free loopback port with its socket in
// that folder, removed again with the object. PostgreSQL refuses to run as root, so under root
// (as in CI) the server runs as "nobody", which is given the folder.
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace lodgera::test {

class PostgresCluster {
 public:
  // The folder holding initdb and pg_ctl, the newest version first; nothing when PostgreSQL is
  // not installed.
  static std::optional<std::filesystem::path> binaries() {
    std::optional<std::filesystem::path> best;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
      const std::filesystem::path bin = entry.path() / "bin";
      if (!std::filesystem::exists(bin / "initdb") || !std::filesystem::exists(bin / "pg_ctl")) continue;
      if (!best || versionOf(bin) > versionOf(*best)) best = bin;
    }
    return best;
  }

  // Starts the server. `durable` keeps PostgreSQL's own defaults (every commit flushed); tests of
  // logic turn flushing off to run faster.
  explicit PostgresCluster(bool durable = false) {
    const std::optional<std::filesystem::path> bin = binaries();
    if (!bin) {
      problem_ = "PostgreSQL is not installed (no initdb and pg_ctl under /usr/lib/postgresql/*/bin; "
                 "scripts/install-deps installs it)";
      return;
    }
    bin_ = *bin;
    std::string pattern = (std::filesystem::temp_directory_path() / "lodgera-pg-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      problem_ = "cannot make a temporary folder";
      return;
    }
    folder_ = pattern;
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        problem_ = "cannot give the temporary folder to the user nobody";
        return;
      }
      runAs_ = "nobody";
    }
    const std::string data = (folder_ / "data").string();
    if (run({(bin_ / "initdb").string(), "-D", data, "-U", "lodgera", "--auth=trust", "-E", "UTF8", "--no-locale",
             "--no-sync"}) != 0) {
      problem_ = "initdb failed: " + log();
      return;
    }
    std::string settings = "-c listen_addresses=127.0.0.1 -k " + folder_.string() + " -c max_connections=200";
    if (!durable) settings += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    // A free port can be taken by someone else before the server binds it: try a few.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
      const int port = freePort();
      if (run({(bin_ / "pg_ctl").string(), "-D", data, "-l", (folder_ / "server.log").string(), "-w", "-t", "60", "-o",
               "-p " + std::to_string(port) + " " + settings, "start"}) == 0) {
        port_ = port;
      }
    }
    if (port_ == 0) problem_ = "pg_ctl start failed: " + log();
  }

  ~PostgresCluster() {
    if (port_ != 0) run({(bin_ / "pg_ctl").string(), "-D", (folder_ / "data").string(), "-m", "immediate", "stop"});
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  bool running() const { return port_ != 0; }
  // Why it is not running.
  const std::string& problem() const { return problem_; }
  int port() const { return port_; }

  std::string uri(const std::string& database = "postgres") const {
    return "postgresql://lodgera@127.0.0.1:" + std::to_string(port_) + "/" + database;
  }

  // A new empty database; its URI, or nothing when it could not be made.
  std::optional<std::string> createDatabase() {
    static std::atomic<int> counter{0};
    const std::string name = "db_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    PGconn* c = PQconnectdb(uri().c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
      // The name is made here from numbers alone.
      PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      if (!ok) problem_ = PQresultErrorMessage(r);
      PQclear(r);
    } else {
      problem_ = PQerrorMessage(c);
    }
    PQfinish(c);
    if (!ok) return std::nullopt;
    return uri(name);
  }

 private:
  static int versionOf(const std::filesystem::path& bin) {
    return std::atoi(bin.parent_path().filename().c_str());
  }

  static int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
  }

  // Runs a PostgreSQL program (as the server's user) with its output in commands.log; the exit
  // status, or -1.
  int run(std::vector<std::string> args) {
    if (!runAs_.empty()) args.insert(args.begin(), {"/usr/sbin/runuser", "-u", runAs_, "--"});
    const std::string logFile = (folder_ / "commands.log").string();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
      }
      const int devNull = ::open("/dev/null", O_RDONLY);
      if (devNull >= 0) dup2(devNull, STDIN_FILENO);
      // The server's own user must be able to enter its folder.
      if (chdir(folder_.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string log() const {
    std::ostringstream text;
    for (const char* name : {"commands.log", "server.log"}) {
      std::ifstream in(folder_ / name);
      text << in.rdbuf();
    }
    return text.str();
  }

  std::filesystem::path bin_;
  std::filesystem::path folder_;
  std::string runAs_;
  std::string problem_;
  int port_ = 0;
};

}  // namespace lodgera::test
