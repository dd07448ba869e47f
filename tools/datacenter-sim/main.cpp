// datacenter-sim: the data center, the download site and the gateway on 127.0.0.1, answering
// from files, for end-to-end tests and the demo.
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fault_script.h"
#include "request_log.h"
#include "site_files.h"

namespace {

// Printed unchanged for --help or -h, after which main exits with 0.
const char kHelp[] =
    "usage: datacenter-sim --root DIR [--port N] [--machine M] [--tls-cert FILE --tls-key FILE]\n"
    "\n"
    "Serves the data center's pages, the download site and the agent's gateway on 127.0.0.1,\n"
    "all on one port, from the files under DIR. It prints the port on its first line (useful\n"
    "with --port 0, the default, which picks a free one) and runs until SIGTERM or SIGINT.\n"
    "\n"
    "  --root DIR        the folder to serve; requests.jsonl and faults.txt live in it\n"
    "  --port N          the port to listen on, 0 to 65535 (default 0: any free port)\n"
    "  --machine M       a machine folder: posted envelopes are decrypted with its\n"
    "                    configuration cipher (M/secrets/config.key) into the request log\n"
    "  --tls-cert FILE   serve https with this PEM certificate ...\n"
    "  --tls-key FILE    ... and this PEM private key (both or neither)\n"
    "\n"
    "GET  /a/b/file      answers DIR/a/b/file (each name matched in any letter case, as a\n"
    "                    Windows server would; \"..\" never leaves DIR); 404 when missing.\n"
    "POST /a/b/page      answers DIR/a/b/page when that file exists, else DIR/posts/NAME, where\n"
    "                    NAME is the post name: the page name without \"tfr_\" and extension\n"
    "                    (tfr_wppatchautopatchrule.asp -> posts/wppatchautopatchrule), or, for\n"
    "                    a page not named tfr_*, the root element of the posted document;\n"
    "                    404 when neither exists. Answers are sent byte for byte as stored, so\n"
    "                    primary and secondary sites can answer differently by path.\n"
    "\n"
    "Every request is appended to DIR/requests.jsonl as it arrives, one JSON object a line:\n"
    "  seq, method, path, query (raw, without \"?\"), content_type, body, post (the post name,\n"
    "  posts only), status (what is answered; 0 for a dropped connection), fault (the step\n"
    "  applied, \"\" for none), and with --machine, for a post whose body holds a CDATA section:\n"
    "  envelope (the decrypted document) or envelope_error. Bytes above 0x7F are \\u00XX.\n"
    "\n"
    "DIR/faults.txt scripts faults per path; it is read again on every request, and a changed\n"
    "file starts every sequence afresh:\n"
    "  # comment\n"
    "  PATH STEP [STEP ...]\n"
    "PATH is the request path without its query, letters in any case, or * for every path\n"
    "without a line of its own. Requests to PATH take the steps in order, one per request; when\n"
    "they are used up the last step keeps applying. A step is \"ok\" (the normal answer) or\n"
    "options joined by \",\", with an optional repeat count \"N*\" in front:\n"
    "  status=N    answer status N (a non-2xx answer carries a short text, never the file)\n"
    "  delay=MS    wait MS milliseconds before answering\n"
    "  drop        close the connection after reading the request, without any answer\n"
    "  cut=N       announce the whole body but send only its first N bytes, then close\n"
    "  stall=MS    send the first half of the body, wait MS milliseconds, then the rest\n"
    "  body=TEXT   answer TEXT instead of the file; %XX escapes (body=%200%20 is \" 0 \")\n"
    "\n"
    "Example:\n"
    "  mkdir -p site/gw site/dc/wblist site/posts\n"
    "  cp PatchBlackList.txt site/gw/ && cp wblist.zip site/dc/wblist/\n"
    "  printf '<policy/>' > site/posts/wppatchautopatchrule\n"
    "  cat > site/faults.txt <<'END'\n"
    "  /gw/ConBlacklist.xml     status=404\n"
    "  /dc/wblist/wblist.zip    2*drop ok\n"
    "  /primary/tfr_wppatchautopatchrule.asp  body=0\n"
    "  /secondary/tfr_wppatchautopatchrule.asp  delay=500,cut=10 ok\n"
    "  END\n"
    "  datacenter-sim --root site --machine demo/machine &\n"
    "  # first line: the port, e.g. 41234; gateway http://127.0.0.1:41234/gw/,\n"
    "  # download site http://127.0.0.1:41234/dc\n"
    "\n"
    "Exit status: 0 after SIGTERM or SIGINT, 1 when it cannot listen, 2 for wrong usage or a bad\n"
    "faults.txt (one line on stderr).\n";

// Command-line settings: an empty string means the option was not given, and port 0 asks for any
// free port.
struct Options {
  std::string root;
  int port = 0;
  std::string machine;
  std::string tlsCert;
  std::string tlsKey;
};

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 0: go on; 1: help printed; 2: `error` says what is wrong.
int parseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
  // Each known option takes the next argument as its value whatever it looks like, so "--root
  // --port" sets root to "--port". A repeated option keeps its last value.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") return 1;
    const bool takesValue =
        a == "--root" || a == "--port" || a == "--machine" || a == "--tls-cert" || a == "--tls-key";
    if (!takesValue) {
      error = "unknown argument '" + a + "'";
      return 2;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return 2;
    }
    const std::string& v = args[++i];
    if (a == "--root") o.root = v;
    if (a == "--machine") o.machine = v;
    if (a == "--tls-cert") o.tlsCert = v;
    if (a == "--tls-key") o.tlsKey = v;
    if (a == "--port") {
      char* end = nullptr;
      const long port = std::strtol(v.c_str(), &end, 10);
      // strtol alone would accept "80x" or an empty string; checking `end` and emptiness rejects
      // both, and the range test rejects "-1" and "70000".
      if (v.empty() || *end != '\0' || port < 0 || port > 65535) {
        error = "--port '" + v + "' is not a port number from 0 to 65535";
        return 2;
      }
      o.port = static_cast<int>(port);
    }
  }
  // Only the first failing check is reported, in this order.
  if (o.root.empty()) {
    error = "--root DIR is required";
  } else if (!isDirectory(o.root)) {
    error = "--root '" + o.root + "' is not a folder";
  } else if (!o.machine.empty() && !isDirectory(o.machine)) {
    error = "--machine '" + o.machine + "' is not a folder";
  } else if (o.tlsCert.empty() != o.tlsKey.empty()) {
    error = "--tls-cert and --tls-key go together";
  }
  return error.empty() ? 0 : 2;
}

// Scripted waits end early when the simulator is asked to stop, so SIGTERM is never held up.
class StopSignal {
 public:
  // Setting the flag under the mutex before notifying means a waiter cannot test the flag and then
  // miss the wake-up.
  void raise() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    cv_.notify_all();
  }
  // False when the wait was cut short by a stop.
  bool waitFor(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for with a predicate returns true once stopping_ is set, early or already, and false on
    // timeout. Negated, true means the full wait elapsed, and after raise every wait returns false
    // at once.
    return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
};

// Ports are read from network byte order; other families give 0.
uint16_t portOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

// The server library has no call to abandon a connection, so the request's socket is found by
// its two ports and shut down under it; the library's own write then fails quietly.
void dropConnection(const httplib::Request& req) {
  // Every open descriptor of the process is tried; "." and ".." parse to 0 and, like the standard
  // streams, are skipped by the fd <= 2 test.
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const int fd = std::atoi(e->d_name);
    if (fd <= 2) continue;
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLen = sizeof local;
    socklen_t peerLen = sizeof peer;
    // Descriptors that are not connected sockets fail one of these calls and are skipped,
    // including the listening socket and the directory stream itself.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) {
      continue;
    }
    if (portOf(local) == req.local_port && portOf(peer) == req.remote_port) {
      ::shutdown(fd, SHUT_RDWR);
    }
  }
  ::closedir(d);
}

// Only the text after the last '.' in the whole path counts, so "/a.b/file" gives octet-stream.
// Case variants are listed one by one, so ".Xml" and ".INI" fall to octet-stream too.
std::string contentTypeOf(const std::string& path, bool post) {
  if (post) return "text/html";
  const std::string ext =
      path.substr(path.rfind('.') == std::string::npos ? path.size() : path.rfind('.'));
  if (ext == ".xml" || ext == ".XML") return "text/xml";
  if (ext == ".txt" || ext == ".TXT" || ext == ".ini") return "text/plain";
  if (ext == ".zip" || ext == ".ZIP") return "application/zip";
  return "application/octet-stream";
}

class Simulator {
 public:
  // The fault script and the request log both live in the root folder.
  explicit Simulator(const Options& o)
      : options_(o), faults_(o.root + "/faults.txt"), log_(o.root + "/requests.jsonl") {}

  // Run once at start so a bad faults.txt stops the simulator before it listens; a later bad edit
  // shows up as 500 answers instead.
  bool checkFaults(std::string& error) { return faults_.load(error); }
  StopSignal& stop() { return stop_; }

  void handle(const httplib::Request& req, httplib::Response& res) {
    const bool post = req.method == "POST";
    const size_t q = req.target.find('?');
    const std::string query = q == std::string::npos ? "" : req.target.substr(q + 1);

    std::string faultError;
    // The step is taken first, so every request to a path advances its sequence whether or not a
    // file is found.
    const dcsim::FaultStep step = faults_.next(req.path, faultError);
    int status = 404;
    std::string body = "datacenter-sim: not found\n";
    std::string name;
    // A faults.txt that stops parsing while the simulator runs gives 500 with the parse message,
    // and no fault applies because the step is empty.
    if (!faultError.empty()) {
      std::fprintf(stderr, "datacenter-sim: faults.txt %s\n", faultError.c_str());
      status = 500;
      body = "datacenter-sim: faults.txt " + faultError + "\n";
    } else {
      std::optional<std::string> file = dcsim::findFile(options_.root, req.path);
      if (post) {
        name = dcsim::postName(req.path, req.body);
        if (!file && !name.empty()) file = dcsim::findFile(options_.root, "/posts/" + name);
      }
      // Only a file that exists and reads completely turns the default 404 into 200.
      if (file && dcsim::readWholeFile(*file, body)) status = 200;
      if (step.body) {
        body = *step.body;
        // body= turns a missing file into 200 but keeps any other status.
        if (status == 404) status = 200;
      }
      if (step.status != 0) {
        status = step.status;
        // status=503 on an existing file answers 503 with "datacenter-sim: status 503". status=204
        // keeps the file, and "status=500,body=x" sends x.
        if ((status < 200 || status > 299) && !step.body) {
          body = "datacenter-sim: status " + std::to_string(status) + "\n";
        }
      }
    }

    // seq_ is atomic, so concurrent requests get distinct numbers.
    std::vector<std::pair<std::string, std::string>> record = {
        {"seq", std::to_string(++seq_)},
        {"method", dcsim::jsonString(req.method)},
        {"path", dcsim::jsonString(req.path)},
        {"query", dcsim::jsonString(query)},
        {"content_type", dcsim::jsonString(req.get_header_value("Content-Type"))},
        {"body", dcsim::jsonString(req.body)},
    };
    if (post) record.emplace_back("post", dcsim::jsonString(name));
    // Envelopes are opened only with --machine and only for a body holding a CDATA section; a
    // failure is logged, never answered.
    if (post && !options_.machine.empty() && req.body.find("<![CDATA[") != std::string::npos) {
      std::string document;
      std::string error;
      if (dcsim::openEnvelope(req.body, options_.machine, document, error)) {
        record.emplace_back("envelope", dcsim::jsonString(document));
      } else {
        record.emplace_back("envelope_error", dcsim::jsonString(error));
      }
    }
    // The log is written before any delay, drop or partial send, so it records the planned answer
    // even when the client gets none.
    record.emplace_back("status", std::to_string(step.drop ? 0 : status));
    record.emplace_back("fault", dcsim::jsonString(step.text));
    if (!log_.append(dcsim::jsonObject(record))) {
      std::fprintf(stderr, "datacenter-sim: cannot append to %s/requests.jsonl\n",
                   options_.root.c_str());
    }

    // A delay runs first even in a step that also drops, so "delay=500,drop" waits and then drops.
    // A delay cut short by a stop drops the connection too. The status set here never reaches the
    // client because its socket is already shut down.
    if ((step.delayMs > 0 && !stop_.waitFor(step.delayMs)) || step.drop) {
      dropConnection(req);
      res.status = 500;
      return;
    }
    res.status = status;
    const std::string type = contentTypeOf(req.path, post);
    // Without cut or stall the body goes out whole.
    if (step.cut < 0 && step.stallMs == 0) {
      res.set_content(body, type);
      return;
    }
    // The body and the first-call flag live in shared pointers because the provider runs after
    // handle returns and may be copied.
    auto content = std::make_shared<std::string>(std::move(body));
    // For a 10-byte body, cut=4 sends 4 bytes and stops with 10 announced, and stall=200 sends 5,
    // waits, then sends the other 5. cut=20 is not a cut, because the first write already holds
    // all 10 bytes.
    const size_t sendFirst = step.cut >= 0 ? static_cast<size_t>(step.cut) : content->size() / 2;
    const bool cut = step.cut >= 0 && sendFirst < content->size();
    const int stallMs = step.stallMs;
    auto firstSent = std::make_shared<bool>(false);
    res.set_content_provider(
        content->size(), type,
        [this, content, sendFirst, cut, stallMs, firstSent](size_t offset, size_t,
                                                            httplib::DataSink& sink) {
          if (!*firstSent) {
            *firstSent = true;
            // The first call ignores offset and writes the leading part; later calls resume from
            // offset, the count already sent.
            return sink.write(content->data(), std::min(sendFirst, content->size()));
          }
          // Returning false ends the response early, leaving the client short of the announced
          // length.
          if (cut) return false;
          // A stop during the stall abandons the rest of the body rather than holding up shutdown.
          if (stallMs > 0 && !stop_.waitFor(stallMs)) return false;
          return sink.write(content->data() + offset, content->size() - offset);
        });
  }

 private:
  Options options_;
  dcsim::FaultScript faults_;
  dcsim::RequestLog log_;
  StopSignal stop_;
  // Counts requests across all server threads.
  std::atomic<long> seq_{0};
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  // argv[0] is left out, so only the real arguments are parsed.
  const int parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error);
  if (parsed == 1) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (parsed == 2) {
    std::fprintf(stderr, "datacenter-sim: %s (see --help)\n", error.c_str());
    return 2;
  }
  Simulator sim(options);
  if (!sim.checkFaults(error)) {
    std::fprintf(stderr, "datacenter-sim: %s/faults.txt %s\n", options.root.c_str(), error.c_str());
    return 2;
  }

  // Signals are taken by one thread of our own, not by whichever server thread they hit.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGUSR1);  // our own wake-up when listening ends by itself
  // The signals are blocked before any server thread exists, so every thread inherits the mask and
  // sigwait below is the only receiver. SIGPIPE is ignored, so a write to a dropped or cut
  // connection fails with an error instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<httplib::Server> server;
  if (options.tlsCert.empty()) {
    server = std::make_unique<httplib::Server>();
  } else {
    // SSLServer derives from Server, so the rest of main treats both alike. is_valid reports
    // whether the certificate and key could be loaded.
    server = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
  }
  if (!server->is_valid()) {
    std::fprintf(stderr, "datacenter-sim: cannot use the certificate '%s' with the key '%s'\n",
                 options.tlsCert.c_str(), options.tlsKey.c_str());
    return 2;
  }
  // One request per connection: a scripted drop ends exactly one request, and a stop is not held
  // up by idle keep-alive connections.
  server->set_keep_alive_max_count(1);
  const auto handler = [&sim](const httplib::Request& req, httplib::Response& res) {
    sim.handle(req, res);
  };
  // The patterns are regular expressions; ".*" sends every GET and POST path to the one handler.
  server->Get(".*", handler);
  server->Post(".*", handler);

  int port = options.port;
  if (port == 0) {
    // bind_to_any_port returns the chosen port or -1, while bind_to_port only reports success. Its
    // failure is mapped to -1, so the test below catches both.
    port = server->bind_to_any_port("127.0.0.1");
  } else if (!server->bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    // options.port is printed, so a failed bind to any free port shows as 0.
    std::fprintf(stderr, "datacenter-sim: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  // Flushing matters when stdout is a pipe, where it is fully buffered and a test waiting for the
  // port would otherwise hang.
  std::printf("%d\n", port);
  std::fflush(stdout);

  std::atomic<bool> listenEnded{false};
  std::thread signalWaiter([&] {
    int signal = 0;
    // SIGUSR1 also ends this wait, which is how the main thread frees the waiter when listening
    // ended on its own.
    sigwait(&stopSignals, &signal);
    sim.stop().raise();
    // A signal between bind and listen would find nothing running to stop.
    for (int i = 0; i < 500 && !server->is_running() && !listenEnded; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server->stop();
  });
  // Blocks until stop() is called or the listening socket fails.
  server->listen_after_bind();
  // listen can also end on its own (socket error): wake the waiter so it can be joined.
  listenEnded = true;
  // SIGUSR1 is blocked in every thread, so if the waiter has already left sigwait the signal just
  // stays pending.
  pthread_kill(signalWaiter.native_handle(), SIGUSR1);
  signalWaiter.join();
  // Also 0 when listening ended on its own.
  return 0;
}
