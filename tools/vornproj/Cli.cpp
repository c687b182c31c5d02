#include "Cli.h"

#include <afx.h>
#include <platform_test.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "Commands.h"
#include "Files.h"
#include "ProjectSession.h"
#include "Utf8.h"

#ifndef VORNPROJ_VERSION
#define VORNPROJ_VERSION "0"
#endif

namespace vornproj {

namespace {

struct OptionDef {
    const char* name;
    const char* valueName;  // null for an option without a value
    const char* help;
};

struct CommandDef {
    const char* name;
    const char* synopsis;
    const char* summary;
    std::vector<const char*> positionals;
    std::vector<OptionDef> options;
    const char* details;
    int (*run)(const Invocation&);
};

const OptionDef kIniDirOption{"--ini-dir", "DIR", "folder of vorninfo.ini (default: $VORNPROJ_INI_DIR, else the program's folder)"};
const OptionDef kHelpOption{"--help", nullptr, "show this help"};
const OptionDef kStrictOption{"--strict", nullptr, "refuse a document without version history"};

const std::vector<CommandDef>& Commands() {
    static const std::vector<CommandDef> commands = {
        {"info", "info FILE [--strict]", "show the project: open result, name, edition, history, floors, settings",
         {"FILE"},
         {kStrictOption, kIniDirOption, kHelpOption},
         "Opens the project document FILE and prints, in UTF-8: the open's result and its meaning, the\n"
         "project name, the edition and document version the file carries, the version history as the\n"
         "file stores it, both ground levels, the floors in table order, the project settings, the ten\n"
         "named values of the project setting data and the component default data by group. Nothing is\n"
         "written. When the document does not open, prints what the file shows and exits with 10 + the\n"
         "open's result.\n",
         RunInfo},
        {"export", "export FILE [--output OUT] [--strict]", "write the whole project as JSON",
         {"FILE"},
         {{"--output", "OUT", "write the JSON to OUT (\"-\": standard output)"}, kStrictOption, kIniDirOption,
          kHelpOption},
         "Opens FILE and writes the whole project as one JSON document (UTF-8, keys in a fixed order; see\n"
         "docs/json.md). Exits with 10 + the open's result, writing nothing, when the document does not\n"
         "open.\n",
         RunExport},
        {"check", "check FILE [--strict]", "exit 0 when the document opens, 10 + the open's result otherwise",
         {"FILE"},
         {kStrictOption, kIniDirOption, kHelpOption},
         "Opens FILE and prints one line: the open's result and why. Exit status 0 when it opened;\n"
         "10 not opened (missing, not well-formed, another edition, no history with --strict, unreadable);\n"
         "12 refused, last worked on by a later program version; 13 refused, later CAD platform.\n",
         RunCheck},
        {"convert", "convert FILE OUT --edition N [--cad NAME]", "save the project for another edition or CAD platform",
         {"FILE", "OUT"},
         {{"--edition", "N", "target edition: 0 this (quota) edition, 1 the bill-of-quantities edition, other: neither"},
          {"--cad", "NAME", "CAD platform of the save-as record (default CAD2006)"}, kIniDirOption, kHelpOption},
         "Opens FILE and writes it to OUT for the target edition N with a save-as record at the end of\n"
         "its version history; the calculation-item component writes the companion archive beside OUT.\n"
         "FILE is not changed. OUT must not be FILE.\n",
         RunConvert},
        {"temp", "temp FILE OUT", "write the temporary copy and save FILE again",
         {"FILE", "OUT"},
         {kIniDirOption, kHelpOption},
         "Opens FILE and makes the temporary save to OUT: a copy without project name and version\n"
         "history whose companion archive lacks Actions.xml. As its last step the library saves the\n"
         "project back to FILE (with the opening recorded in its history). OUT must not be FILE.\n",
         RunTemp},
        {"set-floors", "set-floors FILE FLOORS.csv", "replace the floors from a CSV file and save",
         {"FILE", "FLOORS.csv"},
         {kIniDirOption, kHelpOption},
         "Reads FLOORS.csv (UTF-8, a header row, then one floor per row in eleven columns:\n"
         "id,name,height,kind,count,level,concrete,mortar,file,remark,mark), opens FILE, replaces its\n"
         "floors (the library sorts them) and saves FILE with its backups. A malformed CSV is refused\n"
         "with its line number and nothing is saved. FLOORS.csv may be \"-\" (standard input) or a pipe.\n",
         RunSetFloors},
        {"import", "import PROJECT.json OUT.xml", "make a project document from the JSON that export writes",
         {"PROJECT.json", "OUT.xml"},
         {kIniDirOption, kHelpOption},
         "Reads PROJECT.json (the JSON of export, see docs/json.md), checks it whole and writes the project\n"
         "document OUT.xml with its companion archive through the library: the edition and the version\n"
         "history are opened from a minimal document, the rest is handed over, and the plain save writes\n"
         "OUT.xml (and its back1 copies). Bad JSON is refused with its line and column, or the path of the\n"
         "value, and what was expected; nothing is written then. OUT.xml must end in \".xml\", and neither\n"
         "it, its archive nor a backup of either may exist yet. PROJECT.json may be \"-\" (standard input)\n"
         "or a pipe.\n",
         RunImport},
        {"diff", "diff A B [--json]", "show what differs between two project documents",
         {"A", "B"},
         {{"--json", nullptr, "write the differences as JSON"}, kIniDirOption, kHelpOption},
         "Opens A and B and shows, section by section, what differs: name, edition, document version,\n"
         "ground levels, floors (matched by ID: added, removed, changed fields, order), both setting lists\n"
         "(by name), component default data (by group and record) and the version history as stored.\n"
         "Exit status 0 the same, 1 different, 2 trouble (a document did not open, wrong usage).\n",
         RunDiff},
        {"draw", "draw FILE OUT.svg [--lang zh|en]", "draw the building's floors as an SVG picture",
         {"FILE", "OUT.svg"},
         {{"--lang", "LANG", "language of the labels: zh (Chinese, the default) or en (English)"}, kIniDirOption,
          kHelpOption},
         "Opens FILE and writes OUT.svg: each floor a band from its level up by its height times its\n"
         "storey count, labelled with its name, height and level; basements below the ground; the outdoor\n"
         "design and natural ground levels as lines; a scale in metres. Every label stands in a column\n"
         "beside the bands, joined to its band by a line; the picture grows with the floors; floors of no\n"
         "height, of negative height or sharing levels with another are marked in red.\n",
         RunDraw},
    };
    return commands;
}

const CommandDef* FindCommand(const std::string& name) {
    for (const CommandDef& c : Commands()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text + "  " : text + std::string(width - text.size(), ' ');
}

void PrintProgramHelp() {
    std::string out =
        "vornproj " VORNPROJ_VERSION ": inspect, export, import, compare, draw, convert and save quota-edition projects\n"
        "\n"
        "Usage: vornproj [--ini-dir DIR] COMMAND ARGUMENTS [OPTIONS]\n"
        "   or: vornproj COMMAND --help\n"
        "   or: vornproj --help | --version\n"
        "\n"
        "Commands:\n";
    for (const CommandDef& c : Commands()) {
        out += "  " + Pad(c.synopsis, 44) + c.summary + "\n";
    }
    out +=
        "\n"
        "Options:\n"
        "  --ini-dir DIR   folder of vorninfo.ini, whose UpVersion the open compares documents with\n"
        "                  (default: $VORNPROJ_INI_DIR, else the folder of this program)\n"
        "  --help, -h      this help\n"
        "  --version       the program's version\n"
        "\n"
        "Exit status: 0 done, 1 failed, 2 wrong usage, 10/12/13 not opened (10 + the open's result);\n"
        "diff: 0 the same, 1 different, 2 trouble.\n"
        "Paths and output are UTF-8; the library's messages appear on standard error.\n";
    std::cout << out;
}

void PrintCommandHelp(const CommandDef& c) {
    std::string out = std::string("Usage: vornproj ") + c.synopsis + "\n\n" + c.details + "\nOptions:\n";
    for (const OptionDef& o : c.options) {
        std::string left = std::string(o.name) + (o.valueName ? std::string(" ") + o.valueName : std::string());
        out += "  " + Pad(left, 16) + o.help + "\n";
    }
    std::cout << out;
}

int UsageError(const std::string& message, const std::string& command) {
    std::string see = command.empty() ? "vornproj --help" : "vornproj " + command + " --help";
    PrintError(message + " (see '" + see + "')");
    return kExitUsage;
}

// Splits "--name=value" into its parts.
void SplitOption(const std::string& arg, std::string& name, std::string& value, bool& hasValue) {
    size_t eq = arg.find('=');
    hasValue = eq != std::string::npos;
    name = hasValue ? arg.substr(0, eq) : arg;
    value = hasValue ? arg.substr(eq + 1) : std::string();
}

// Points the shared-data library at the folder of vorninfo.ini: the option, else the environment,
// else the library's own default (the program's folder).
bool ApplyIniDir(const std::string& fromOption, bool given) {
    std::string dir = fromOption;
    std::string source = "--ini-dir";
    if (!given) {
        const char* env = std::getenv("VORNPROJ_INI_DIR");
        if (env == nullptr || *env == '\0') return true;
        dir = env;
        source = "VORNPROJ_INI_DIR";
    }
    if (!IsValidUtf8(dir) || !FitsCp936(dir)) {
        PrintError(source + ": the folder name cannot be written in code page 936");
        return false;
    }
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(dir) / "vorninfo.ini", ec)) {
        PrintError(source + " " + dir + ": there is no vorninfo.ini in that folder");
        return false;
    }
    SetIniDir(dir);
    return true;
}

// Library messages: one line each on standard error, in UTF-8.
void RouteMessages() {
    SetMessageHandler([](const char* text, const char*, UINT, MessageKind) {
        std::string utf8 = OneLine(FromCp936(text ? text : ""));
        std::fprintf(stderr, "vornproj: message: %s\n", utf8.c_str());
        std::fflush(stderr);
        return IDOK;
    });
}

// Runs the command of args; command is its name once known.
int RunCommand(const std::vector<std::string>& args, std::string& command) {
    std::string iniDir;
    bool iniGiven = false;
    size_t i = 0;

    // Program options before the command.
    for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
        std::string name, value;
        bool hasValue;
        SplitOption(args[i], name, value, hasValue);
        if (name == "--help" || name == "-h") {
            PrintProgramHelp();
            return kExitOk;
        }
        if (name == "--version") {
            std::cout << "vornproj " VORNPROJ_VERSION "\n";
            return kExitOk;
        }
        if (name == "--ini-dir") {
            if (!hasValue) {
                if (i + 1 >= args.size()) return UsageError("--ini-dir needs a folder", "");
                value = args[++i];
            }
            iniDir = value;
            iniGiven = true;
            continue;
        }
        return UsageError("unknown option '" + args[i] + "'", "");
    }
    if (i >= args.size()) return UsageError("no command given", "");

    const CommandDef* cmd = FindCommand(args[i]);
    if (cmd == nullptr) return UsageError("unknown command '" + args[i] + "'", "");

    Invocation inv;
    inv.command = cmd->name;
    command = cmd->name;
    bool optionsEnded = false;
    for (++i; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            inv.positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name, value;
        bool hasValue;
        SplitOption(arg, name, value, hasValue);
        if (name == "-h") name = "--help";
        const OptionDef* option = nullptr;
        for (const OptionDef& o : cmd->options) {
            if (name == o.name) option = &o;
        }
        if (option == nullptr) return UsageError("unknown option '" + arg + "' for " + cmd->name, cmd->name);
        if (name == "--help") {
            PrintCommandHelp(*cmd);
            return kExitOk;
        }
        if (option->valueName == nullptr) {
            if (hasValue) return UsageError(name + " takes no value", cmd->name);
            inv.flags.insert(name);
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                return UsageError(name + " needs " + option->valueName, cmd->name);
            }
            value = args[++i];
        }
        if (inv.values.count(name) > 0) return UsageError(name + " given twice", cmd->name);
        inv.values[name] = value;
    }

    if (inv.positionals.size() != cmd->positionals.size()) {
        std::string expected;
        for (const char* p : cmd->positionals) expected += std::string(expected.empty() ? "" : " ") + p;
        if (inv.positionals.size() < cmd->positionals.size()) {
            return UsageError(std::string(cmd->name) + " needs " + expected, cmd->name);
        }
        return UsageError("unexpected argument '" + inv.positionals[cmd->positionals.size()] + "'", cmd->name);
    }
    if (inv.Has("--ini-dir")) {
        iniDir = inv.Value("--ini-dir");
        iniGiven = true;
    }
    if (!ApplyIniDir(iniDir, iniGiven)) return kExitUsage;

    RouteMessages();
    return cmd->run(inv);
}

}  // namespace

// What was printed and lost (a full disk, a closed pipe's error) fails the run, as for coreutils:
// status 1, or diff's trouble, 2; a failing status stays.
int RunCommandLine(const std::vector<std::string>& args) {
    std::string command;
    const int status = RunCommand(args, command);
    std::string error;
    if (CloseStandardOutput(error)) return status;
    PrintError("standard output: " + error);
    if (command == "diff") return kExitUsage;
    return status == kExitOk ? kExitFailed : status;
}

}  // namespace vornproj
