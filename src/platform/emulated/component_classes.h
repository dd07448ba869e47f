#pragma once
// The components this machine knows how to register: which DLL provides which ProgID and class,
// and how a registration is written (what regsvr32 and `zovodav-machine init` do).
#include <string>
#include <vector>

#include "platform/registry.h"

namespace zv {

struct ComponentClass {
  std::string progId;  // empty for a class created only by its identifier
  std::string clsid;   // "{...}"
  std::string dll;     // the DLL's file name
  bool systemFolder;   // Windows' own, in system32; else the agent's, in its installation folder
};

namespace progid {
inline constexpr char kFileSystem[] = "Scripting.FileSystemObject";
inline constexpr char kUpdateSession[] = "Microsoft.Update.Session";
inline constexpr char kWebPost[] = "qWbPost.WebPost";
inline constexpr char kJobDownload[] = "qDwnJob.JobDownload";
inline constexpr char kZip[] = "ChilkatZip2.Chilkatzip2";
}  // namespace progid
inline constexpr char kEnvelopeCipherClsid[] = "{88565CBB-406B-431F-BE79-66F8E3F67490}";

const std::vector<ComponentClass>& componentClasses();
// The classes the DLL at `dllPath` (any folder; the file name compared without regard to case)
// provides.
std::vector<ComponentClass> classesProvidedBy(const std::string& dllPath);

// Writes HKCR\<ProgID>\CLSID and HKCR\CLSID\<class>\InprocServer32 = `dllPath` through the
// registry view the program sees. A Win32 status (0 on success).
long registerComponentClass(Registry& registry, const ComponentClass& c,
                            const std::string& dllPath);

}  // namespace zv
