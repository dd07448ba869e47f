#pragma once
// datacenter-sim for end-to-end tests: started on a free port serving a folder, stopped with
// SIGTERM when the object goes.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace zv::e2e {

// One record of requests.jsonl: field -> value, texts unescaped, numbers as written.
using RequestRecord = std::map<std::string, std::string>;

// A flat JSON object of strings and numbers, as the simulator writes them; throws on anything else.
RequestRecord parseRequestRecord(const std::string& line);

class DataCenter {
 public:
  // `root` is created when missing. `extraArgs`: {"--machine", m.root()}, TLS options.
  explicit DataCenter(std::string root, const std::vector<std::string>& extraArgs = {});
  ~DataCenter();
  DataCenter(const DataCenter&) = delete;
  DataCenter& operator=(const DataCenter&) = delete;

  int port() const { return port_; }
  const std::string& root() const { return root_; }
  // "http://127.0.0.1:<port>" + path ("https://" when started with a certificate).
  std::string url(const std::string& path = "") const;

  // A file under the root ("gw/PatchBlacklist.txt", "posts/wppthmsbbllist").
  void putFile(const std::string& relativePath, const std::string& bytes) const;
  // Replaces faults.txt (see datacenter-sim --help); sequences start afresh.
  void setFaults(const std::string& script) const;
  std::vector<RequestRecord> requests() const;

  // SIGTERM and wait; the exit status (-1 when it had to be killed). Called by the destructor.
  int stop();

 private:
  std::string root_;
  std::string scheme_ = "http";
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace zv::e2e
