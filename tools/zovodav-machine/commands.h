#pragma once
#include <string>
#include <vector>

namespace zvm {

// `init <machine>`: a Windows 10 x64 machine with the agent registered.
int initCommand(const std::vector<std::string>& args);
// `encrypt|decrypt <machine> <in> <out>`: the machine's configuration cipher on a file.
int cipherCommand(const std::vector<std::string>& args, bool encrypt);

}  // namespace zvm
