/*
 * Builds the program's version and start options, and gives every Platform a Components whose
 * creations all fail. buildVersion fills ProgramVersion from the ZOVODAV_VERSION_* macros.
 * fromArguments turns argv into Command$ and leaves the other options empty for the backend to
 * choose.
 */
#include "platform/platform.h"

#include "platform/errors.h"

namespace zv {

ProgramVersion buildVersion() {
  return ProgramVersion{ZOVODAV_VERSION_MAJOR, ZOVODAV_VERSION_MINOR, ZOVODAV_VERSION_PATCH,
                        ZOVODAV_VERSION_TWEAK};
}

std::string versionText(const ProgramVersion& v) {
  // The build field, the third, is left out.
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision);
}

PlatformOptions PlatformOptions::fromArguments(int argc, const char* const* argv) {
  PlatformOptions options;
  // argv[0] is skipped and no quotes are added, so an argument with a blank reads like two:
  // {"prog", "/a", "b c"} gives "/a b c".
  for (int i = 1; i < argc; ++i) {
    if (i > 1) options.commandLine += ' ';
    options.commandLine += argv[i];
  }
  return options;
}

namespace {

class UnregisteredComponents : public Components {
 public:
  void setProxy(const ProxySettings&) override {}
  void createAndRelease(const std::string&) override { fail(); }
  std::unique_ptr<WebPostComponent> createWebPost() override { fail(); }
  std::unique_ptr<JobDownloadComponent> createJobDownload() override { fail(); }
  std::unique_ptr<ZipComponent> createZip() override { fail(); }
  std::unique_ptr<EnvelopeCipherComponent> createEnvelopeCipher() override { fail(); }
  void AsyncDownloadFile(const std::string&, const std::string&, const ProxySettings&,
                         AsyncDownloadStatus&) override {
    fail();
  }
  void GetDownloadFinalStatus(double, AsyncDownloadStatus&) override { fail(); }
  long URLDownloadToFileA(const std::string&, const std::string&) override { fail(); }

 private:
  // Being [[noreturn]] lets the overrides that return a pointer or a long end in fail() alone.
  [[noreturn]] static void fail() { throw RuntimeError(err::kCannotCreateObject); }
};

}  // namespace

Components& Platform::components() {
  // One stateless instance serves every Platform that does not override components(); it is built
  // on the first call.
  static UnregisteredComponents none;
  return none;
}

}  // namespace zv
