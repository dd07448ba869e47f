#pragma once
// Where the simulator finds what it serves: files under its root folder.
#include <optional>
#include <string>

namespace dcsim {

// The host path of the regular file that a request path names under `root`. Each component is
// looked up without regard to case when its exact spelling is missing, as a Windows web server
// would; ".." and "." components never leave the root (no file).
std::optional<std::string> findFile(const std::string& root, const std::string& urlPath);

// The post name of a post: its page's file name without "tfr_" and the extension
// ("/x/tfr_wppatchstatus.asp" -> "wppatchstatus"); for any other page, the root element name of
// the posted document; "" when neither gives one.
std::string postName(const std::string& urlPath, const std::string& body);

bool readWholeFile(const std::string& hostPath, std::string& bytes);

}  // namespace dcsim
