#pragma once
// Windows command-line splitting (CommandLineToArgvW), so a parameter text reaches a child as the
// arguments a Windows program would have seen.
#include <string>
#include <vector>

namespace zv {

// The arguments after the program name: only space and tab separate, quotes group (runs of
// quotes and backslashes before a quote as Windows counts them), trailing blanks add nothing.
std::vector<std::string> splitArguments(const std::string& text);

// A whole command line: argv[0] by its own rules (backslashes plain; a leading quote runs to the
// next quote; a leading blank is an empty argv[0]), then splitArguments on the rest. An empty
// line gives nothing; Windows would substitute the current executable's path there.
std::vector<std::string> commandLineToArgv(const std::string& line);

}  // namespace zv
