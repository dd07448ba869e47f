#pragma once
// Components the program creates by name, as it did through COM, and the downloader library's
// declared functions. The code behind each is the program's own; what is fixed is the call shape.
//
// Creation raises RuntimeError: 429 when the ProgID (or class) is not registered, -2147024770
// (0x8007007E, module not found) when the registered DLL file is missing, -2147024891
// (0x80070005, access denied) when the registered path is a folder, and -2147024770 too when a
// library the component needs (libcurl, libzip) cannot be loaded: a DLL whose own imports are
// missing. A created component is released when its owner goes.
//
// Network components: one call is one request, never retried. Connecting may take 30 s; a
// transfer that moves less than a byte a second for 60 s fails; a post never takes longer than
// 120 s in all. TLS certificates are verified. With the proxy's `ip` set they go through it
// (http://ip:port, with the user and password), otherwise directly: the host's proxy variables
// are ignored. Only http and https addresses are fetched; downloads follow redirects, posts do
// not. An HTTP status outside 2xx is a failure.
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
  // PostXMLString: one POST of `document` (Content-Type: text/xml) to `address`. On a 2xx
  // answer `answer` is its body and the three error texts are emptied; otherwise `answer` is
  // empty, errorNumber the HTTP status ("500") or libcurl's code ("7" refused, "28" timed out,
  // "18" cut short, "60" certificate not verified), errorDescription its text ("HTTP status 500"
  // or libcurl's message) and errorSource "qWbPost.WebPost". `flag`, arg4 and arg5 select
  // nothing. Answers over 64 MB fail.
  virtual void PostXMLString(std::string& document, bool flag, const std::string& address,
                             const std::string& arg4, const std::string& arg5, std::string& answer,
                             std::string& errorNumber, std::string& errorDescription,
                             std::string& errorSource) = 0;
};

// "qDwnJob.JobDownload".
class JobDownloadComponent {
 public:
  virtual ~JobDownloadComponent() = default;
  // JobDownload: one GET of `address` into the Windows path `destination`; true when the file
  // was stored whole. The body goes to a temporary file beside the destination and is renamed
  // over it only when complete: a failure leaves the previous file as it was. On failure E1 is
  // the HTTP status or libcurl's code, E2 its text, E3 "qDwnJob.JobDownload"; all empty on
  // success. The destination's folder must exist.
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
  // Unzip: every entry into `folder` (which must exist), overwriting; an existing file is found
  // without regard to case and keeps its spelling. Returns the number of files written, or -1
  // and nothing written when the archive is refused: an entry with "..", an absolute path, a
  // drive letter or any ":", a symbolic link, a damaged or truncated entry, more than 10,000
  // entries or more than 1 GB expanded. -1 also without an open archive.
  virtual long Unzip(const std::string& folder) = 0;
  virtual void CloseZip() = 0;
};

// The envelope cipher, class {88565CBB-406B-431F-BE79-66F8E3F67490}.
class EnvelopeCipherComponent {
 public:
  virtual ~EnvelopeCipherComponent() = default;
  // Its first method: the document text in, the cipher text out: the machine's configuration
  // cipher (ConfigCipher::EncryptData), so the data center, or `zovodav-machine decrypt`, reads
  // it with the machine's key. Raises the cipher's errors.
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
  // once ("Scripting.FileSystemObject", "Microsoft.Update.Session", or any of the others). Any
  // registered ProgID whose DLL exists can be created; the web-post and download-job components
  // load libcurl, the zip component libzip, as their creation does.
  virtual void createAndRelease(const std::string& progId) = 0;
  virtual std::unique_ptr<WebPostComponent> createWebPost() = 0;          // "qWbPost.WebPost"
  virtual std::unique_ptr<JobDownloadComponent> createJobDownload() = 0;  // "qDwnJob.JobDownload"
  virtual std::unique_ptr<ZipComponent> createZip() = 0;  // "ChilkatZip2.Chilkatzip2"
  // CreateObject by class identifier: 429 when the class is not registered.
  virtual std::unique_ptr<EnvelopeCipherComponent> createEnvelopeCipher() = 0;

  // QDowFile.dll, found in the program folder (missing: both raise error 53, "File not found:
  // QDowFile.dll", as a Declare of a missing library). AsyncDownloadFile starts a background
  // download of `address` into the Windows path `destination` (temporary file, renamed when
  // complete) unless one for the same pair is under way or has ended without its end having
  // been reported; it raises only when libcurl cannot be loaded. GetDownloadFinalStatus reports
  // on the download the last AsyncDownloadFile named: nothing while it runs (status.b stays as
  // the caller left it), at its end a = "0", b = "183" on success, else a = "-1", b = the HTTP
  // status or libcurl's code, c = its text. Once reported, the next AsyncDownloadFile for the
  // pair is a new download. With none to report: a = "-1", b = "6". Downloads still running
  // when the platform goes are cut off.
  virtual void AsyncDownloadFile(const std::string& address, const std::string& destination,
                                 const ProxySettings& proxy, AsyncDownloadStatus& status) = 0;
  virtual void GetDownloadFinalStatus(double number, AsyncDownloadStatus& status) = 0;

  // urlmon URLDownloadToFileA: 0 when the file was stored whole (temporary file, renamed),
  // else an HRESULT: -2146697211 no host or refused, -2146697208 an HTTP error or a cut
  // transfer, -2146697205 timed out, -2146697202 certificate not verified, -2147024891 the file
  // cannot be written. Raises only when libcurl cannot be loaded.
  virtual long URLDownloadToFileA(const std::string& address, const std::string& path) = 0;
};

}  // namespace zv
