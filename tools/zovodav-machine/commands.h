#pragma once
#include <string>
#include <vector>

namespace zvm {

// `init <machine>`: a Windows 10 x64 machine with the agent registered.
int initCommand(const std::vector<std::string>& args);
// `encrypt|decrypt <machine> <in> <out>`: the machine's configuration cipher on a file.
int cipherCommand(const std::vector<std::string>& args, bool encrypt);
// `reg <machine> query|add|delete|export ...`: reg.exe on the machine's registry.
int regCommand(const std::vector<std::string>& args);
// `ini <machine> get|set|delete ...`: the private profile API on the machine's files.
int iniCommand(const std::vector<std::string>& args);
// `ps <machine>`: the process table.
int psCommand(const std::vector<std::string>& args);
// `service <machine> [NAME [ACTION]]`: services and their states, and changing one.
int serviceCommand(const std::vector<std::string>& args);
// `calendar <machine> [...]`: the deployment windows the machine's policy opens.
int calendarCommand(const std::vector<std::string>& args);

}  // namespace zvm
