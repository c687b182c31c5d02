// The command line: commands, their options and help texts, and the parsing of the arguments.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vornproj {

// Exit status.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;      // the command could not do its work (reason on standard error)
constexpr int kExitUsage = 2;       // wrong arguments
constexpr int kExitNotOpened = 10;  // plus the open's result 0, 2 or 3

// The arguments of one command after parsing: UTF-8 as given.
struct Invocation {
    std::string command;
    std::vector<std::string> positionals;
    std::map<std::string, std::string> values;  // options that take a value, by name ("--output")
    std::set<std::string> flags;                // options without a value ("--strict")

    bool Has(const std::string& option) const { return flags.count(option) > 0 || values.count(option) > 0; }
    std::string Value(const std::string& option) const {
        auto it = values.find(option);
        return it == values.end() ? std::string() : it->second;
    }
};

// "; did you mean 'x'?" naming the candidates closest to a mistyped name, or "" when none is close.
std::string DidYouMean(const std::string& typed, const std::vector<std::string>& candidates);

// Runs the program with argv[1..]; returns the exit status.
int RunCommandLine(const std::vector<std::string>& args);

}  // namespace vornproj
