#pragma once
// Components the program creates by name, as it did through COM, and the downloader library's
// declared functions. The code behind each is the program's own; what is fixed is the call shape.
//
// Creation raises RuntimeError: 429 when the ProgID (or class) is not registered, -2147024770
// (0x8007007E, module not found) when the registered DLL file is missing, and the component's
// own creation error when a library it needs cannot be loaded. A created component is released
// when its owner goes.
#include <memory>
#include <string>

namespace zv {

// The agent's proxy, used by every network component when `ip` is not empty.
struct ProxySettings {
  std::string ip;
  std::string port;
  std::string userName;  // decoded
  std::string password;  // decoded
};

// "qWbPost.WebPost".
class WebPostComponent {
 public:
  virtual ~WebPostComponent() = default;
  // PostXMLString: one POST of `document` (text/xml) to `address`. On a 2xx answer `answer`
  // is its body; otherwise `answer` is empty and the three error texts say what failed (HTTP
  // status or transport code, its text, and the component's name as source).
  virtual void PostXMLString(std::string& document, bool flag, const std::string& address,
                             const std::string& arg4, const std::string& arg5,
                             std::string& answer, std::string& errorNumber,
                             std::string& errorDescription, std::string& errorSource) = 0;
};

// "qDwnJob.JobDownload".
class JobDownloadComponent {
 public:
  virtual ~JobDownloadComponent() = default;
  // JobDownload: one GET of `address` into the Windows path `destination`; true when the file
  // was stored whole. E1..E3 describe a failure (for the log only).
  virtual bool JobDownload(std::string& address, std::string& arg2, std::string& arg3,
                           std::string& destination, std::string& e1, std::string& e2,
                           std::string& e3) = 0;
};

// "ChilkatZip2.Chilkatzip2".
class ZipComponent {
 public:
  virtual ~ZipComponent() = default;
  // OpenZip: false when the archive cannot be opened or is not a zip archive.
  virtual bool OpenZip(const std::string& archivePath) = 0;
  // Unzip: every entry into `folder`, overwriting; the number of files written, or -1 when the
  // archive is refused (unsafe entry, corrupt, over the expansion cap) and nothing was written.
  virtual long Unzip(const std::string& folder) = 0;
  virtual void CloseZip() = 0;
};

// The envelope cipher, class {88565CBB-406B-431F-BE79-66F8E3F67490}.
class EnvelopeCipherComponent {
 public:
  virtual ~EnvelopeCipherComponent() = default;
  // Its first method: the document text in, the cipher text out.
  virtual std::string encrypt(const std::string& document) = 0;
};

// The Variants QDowFile.dll's functions take by reference; empty text until set.
struct AsyncDownloadStatus {
  std::string a;
  std::string b;
  std::string c;
  std::string d;
};

class Components {
 public:
  virtual ~Components() = default;

  // The proxy every network component created afterwards uses.
  virtual void setProxy(const ProxySettings& proxy) = 0;

  // CreateObject(progId) for a component the caller only needs to be creatable, released at
  // once ("Scripting.FileSystemObject", "Microsoft.Update.Session", or any of the others).
  virtual void createAndRelease(const std::string& progId) = 0;
  virtual std::unique_ptr<WebPostComponent> createWebPost() = 0;         // "qWbPost.WebPost"
  virtual std::unique_ptr<JobDownloadComponent> createJobDownload() = 0;  // "qDwnJob.JobDownload"
  virtual std::unique_ptr<ZipComponent> createZip() = 0;  // "ChilkatZip2.Chilkatzip2"
  // CreateObject by class identifier: 429 when the class is not registered.
  virtual std::unique_ptr<EnvelopeCipherComponent> createEnvelopeCipher() = 0;

  // QDowFile.dll, found in the program folder (missing: error 53, as a Declare of a missing
  // library). AsyncDownloadFile starts a background download of `address` into `destination`
  // unless one for the same pair is under way or has just ended; GetDownloadFinalStatus leaves
  // status.b empty while it runs and sets a and b when it has ended (success: a >= 0, b = 183).
  virtual void AsyncDownloadFile(const std::string& address, const std::string& destination,
                                 const ProxySettings& proxy, AsyncDownloadStatus& status) = 0;
  virtual void GetDownloadFinalStatus(double number, AsyncDownloadStatus& status) = 0;

  // urlmon URLDownloadToFileA: 0 on success, else an HRESULT (negative).
  virtual long URLDownloadToFileA(const std::string& address, const std::string& path) = 0;
};

}  // namespace zv
