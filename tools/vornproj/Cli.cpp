/*
 * Turns the arguments of vornproj into one command call and its result into an exit status. A
 * static table describes each command, and parsing, help texts and spelling suggestions all read
 * it, so a new command is mainly a new row. Control runs from RunCommandLine to RunCommand, which
 * takes program options, then the command name, then that command's own arguments. The argument
 * count, swapped files and the ini folder are checked in that order before the message handler is
 * installed and the command's function runs. Standard output is closed last, because output that
 * was lost must still change the status.
 */
#include "Cli.h"

#include <afx.h>
#include <platform_test.h>

#include <winapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// One option of a command. The parser accepts either spelling but files the option under its long
// name, which is the key the command functions have to ask for.
struct OptionDef {
    const char* name;
    const char* valueName;  // null for an option without a value
    const char* help;
    const char* shortName = nullptr;  // "-o" for "--output"
    bool optionalValue = false;       // the value only as "--name=value"; "--name" alone is allowed too
};

// One row of the command table. The texts serve the help only; positionals, repeatsLast and
// options steer the parser, so a change to the synopsis needs the matching change there.
struct CommandDef {
    const char* name;
    const char* synopsis;
    const char* summary;
    // The names appear in the "needs ..." message, and their number is the number of arguments
    // required, or the minimum when repeatsLast is set.
    std::vector<const char*> positionals;
    bool repeatsLast;  // the last positional may be given once or more ("FILE...")
    std::vector<OptionDef> options;
    const char* details;
    // Called only after all arguments have been checked; what it returns becomes the exit status
    // unless standard output fails at the end.
    int (*run)(const Invocation&);
};

// This option and the two after it are copied into the rows of several commands, which keeps their
// wording the same in every help text.
const OptionDef kIniDirOption{"--ini-dir", "DIR", "folder of vorninfo.ini (default: $VORNPROJ_INI_DIR, else the program's folder when it holds one, else the installation's)"};
const OptionDef kHelpOption{"--help", nullptr, "show this help", "-h"};
// Only info, export and check list this option; the other commands answer it as an unknown option.
const OptionDef kStrictOption{"--strict", nullptr, "refuse a document without version history"};

// The table is built at the first call and lives until the program ends. Callers may therefore
// keep pointers to its rows, as FindCommand's do.
const std::vector<CommandDef>& Commands() {
    static const std::vector<CommandDef> commands = {
        {"info", "info FILE... [--strict]", "show the project: open result, name, edition, history, floors, settings",
         {"FILE"}, true,
         {kStrictOption, kIniDirOption, kHelpOption},
         "Opens the project document FILE and prints, in UTF-8: the open's result and its meaning, the\n"
         "project name, the edition and document version the file carries, the version history as the\n"
         "file stores it, both ground levels, the floors in table order, the project settings, the ten\n"
         "named values of the project setting data and the component default data by group. Nothing is\n"
         "written. When the document does not open, prints what the file shows and exits with 10 + the\n"
         "open's result. Several files are shown one after the other, separated by an empty line; the\n"
         "exit status is then the highest of theirs.\n",
         RunInfo},
        {"export", "export FILE [--output OUT] [--strict]", "write the whole project as JSON",
         {"FILE"}, false,
         {{"--output", "OUT", "write the JSON to OUT (\"-\": standard output)", "-o"}, kStrictOption, kIniDirOption,
          kHelpOption},
         "Opens FILE and writes the whole project as one JSON document (UTF-8, keys in a fixed order; see\n"
         "docs/json.md). Exits with 10 + the open's result, writing nothing, when the document does not\n"
         "open.\n",
         RunExport},
        {"check", "check FILE... [--strict]", "exit 0 when the document opens, 10 + the open's result otherwise",
         {"FILE"}, true,
         {kStrictOption, kIniDirOption, kHelpOption},
         "Opens FILE and prints one line: the open's result and why. Exit status 0 when it opened;\n"
         "10 not opened (missing, not well-formed, another edition, no history with --strict, unreadable);\n"
         "12 refused, last worked on by a later program version; 13 refused, later CAD platform.\n"
         "Several files give one line each; the exit status is then the highest of theirs.\n",
         RunCheck},
        {"convert", "convert FILE OUT --edition N [--cad NAME]", "save the project for another edition or CAD platform",
         {"FILE", "OUT"}, false,
         {{"--edition", "N", "target edition: 0 this (quota) edition, 1 the bill-of-quantities edition, other: neither"},
          {"--cad", "NAME", "CAD platform of the save-as record (default CAD2006)"}, kIniDirOption, kHelpOption},
         "Opens FILE and writes it to OUT for the target edition N with a save-as record at the end of\n"
         "its version history; the calculation-item component writes the companion archive beside OUT.\n"
         "FILE is not changed. OUT must not be FILE.\n",
         RunConvert},
        {"temp", "temp FILE OUT", "write the temporary copy and save FILE again",
         {"FILE", "OUT"}, false,
         {kIniDirOption, kHelpOption},
         "Opens FILE and makes the temporary save to OUT: a copy without project name and version\n"
         "history whose companion archive lacks Actions.xml. As its last step the library saves the\n"
         "project back to FILE (with the opening recorded in its history). OUT must not be FILE.\n",
         RunTemp},
        {"floors", "floors FILE [--output OUT]", "write the floors as the CSV that set-floors reads",
         {"FILE"}, false,
         {{"--output", "OUT", "write the CSV to OUT (\"-\": standard output)", "-o"}, kIniDirOption, kHelpOption},
         "Opens FILE and writes its floors in table order as CSV: UTF-8 without byte order mark, the\n"
         "header row id,name,height,kind,count,level,concrete,mortar,file,remark,mark, then one floor per\n"
         "row, lines ending in LF, a field quoted only when it holds a comma, a quote or a line break.\n"
         "set-floors reads it back unchanged. A floor whose text holds a character the CSV cannot carry\n"
         "(a control character, a carriage return) is refused and nothing is written.\n",
         RunFloors},
        {"set-floors", "set-floors FILE FLOORS.csv [--encoding NAME]", "replace the floors from a CSV file and save",
         {"FILE", "FLOORS.csv"}, false,
         {{"--encoding", "NAME", "the CSV's text: utf-8, gbk or gb18030 (default: detected)"}, kIniDirOption,
          kHelpOption},
         "Reads FLOORS.csv (a header row, then one floor per row in eleven columns:\n"
         "id,name,height,kind,count,level,concrete,mortar,file,remark,mark), opens FILE, replaces its\n"
         "floors (the library sorts them) and saves FILE with its backups. A malformed CSV is refused\n"
         "with its line number and nothing is saved. The text is UTF-8; when it is not, GBK or GB18030\n"
         "is tried, and the encoding used is named on standard error. A byte order mark (UTF-8 or\n"
         "GB18030) decides the encoding. FLOORS.csv may be \"-\" (standard input) or a pipe.\n",
         RunSetFloors},
        {"import", "import PROJECT.json OUT.xml", "make a project document from the JSON that export writes",
         {"PROJECT.json", "OUT.xml"}, false,
         {kIniDirOption, kHelpOption},
         "Reads PROJECT.json (the JSON of export, see docs/json.md), checks it whole and writes the project\n"
         "document OUT.xml with its companion archive through the library: the edition and the version\n"
         "history are opened from a minimal document, the rest is handed over, and the plain save writes\n"
         "OUT.xml (and its back1 copies). Bad JSON is refused with its line and column, or the path of the\n"
         "value, and what was expected; nothing is written then. OUT.xml must end in \".xml\", and neither\n"
         "it, its archive nor a backup of either may exist yet. PROJECT.json may be \"-\" (standard input)\n"
         "or a pipe.\n",
         RunImport},
        {"diff", "diff A B [--json | --brief] [--ignore-history] [--only SECTION,...] [--color[=WHEN]]",
         "show what differs between two project documents",
         {"A", "B"}, false,
         {{"--json", nullptr, "write the differences as JSON"},
          {"--brief", nullptr, "only say whether the projects differ (one line when they do)", "-q"},
          {"--ignore-history", nullptr, "leave the version history and its time stamps out"},
          {"--only", "SECTION,...", "compare only these sections (their names in --json)"},
          {"--color", "WHEN", "colour the text: auto (on a terminal, unless NO_COLOR is set), always, never",
           nullptr, true},
          kIniDirOption, kHelpOption},
         "Opens A and B and shows, section by section, what differs: name, edition, document version,\n"
         "ground levels, floors (matched by ID: added, removed, changed fields, order), both setting lists\n"
         "(by name), component default data (by group and record) and the version history as stored.\n"
         "The sections, as --only and --json name them: projectName, document, groundLevels, floors,\n"
         "projectSettings, projectSettingData, componentDefaultData, versionHistory.\n"
         "Exit status 0 the same, 1 different, 2 trouble (a document did not open, wrong usage).\n",
         RunDiff},
        {"draw", "draw FILE OUT.svg [--lang zh|en]", "draw the building's floors as an SVG picture",
         {"FILE", "OUT.svg"}, false,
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

// Compares the whole name, case included. Null means there is no such command, and the caller then
// reports it with a suggestion; "help" is not found here, since RunCommand deals with it before
// looking.
const CommandDef* FindCommand(const std::string& name) {
    for (const CommandDef& c : Commands()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

std::vector<std::string> CommandNames() {
    // "help" has no row in the table, so it is added by hand; without it a typing error such as
    // "hlep" would get no suggestion.
    std::vector<std::string> names = {"help"};
    for (const CommandDef& c : Commands()) names.push_back(c.name);
    return names;
}

// Fills text up to a column of the given width, counted in bytes. Text that already reaches the
// width gets two spaces instead, so it never runs into the next column: with width 44, 30 bytes
// get 14 spaces and 50 bytes get 2.
std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text + "  " : text + std::string(width - text.size(), ' ');
}

void PrintProgramHelp() {
    std::string out =
        "vornproj " VORNPROJ_VERSION ": inspect, export, import, compare, draw, convert and save quota-edition projects\n"
        "\n"
        "Usage: vornproj [--ini-dir DIR] COMMAND ARGUMENTS [OPTIONS]\n"
        "   or: vornproj help [COMMAND] | COMMAND --help\n"
        "   or: vornproj --help | --version\n"
        "\n"
        "Commands:\n";
    for (const CommandDef& c : Commands()) {
        // The synopsis up to its first option in brackets keeps the list narrow; --help shows the rest.
        std::string shown = c.synopsis;
        // The limit of 42 leaves at least two spaces before the summary in column 44. The synopsis
        // of set-floors has 44 characters and becomes "set-floors FILE FLOORS.csv [OPTIONS]"; that
        // of convert has 41 and stays whole. The cut is made at the first " [", so required parts
        // must stand before the optional ones in a synopsis.
        if (shown.size() > 42) shown = shown.substr(0, shown.find(" [")) + " [OPTIONS]";
        out += "  " + Pad(shown, 44) + c.summary + "\n";
    }
    out += "  " + Pad("help [COMMAND]", 44) + "this help, or the help of COMMAND\n";
    out +=
        "\n"
        "Options:\n"
        "  --ini-dir DIR   folder of vorninfo.ini, whose UpVersion the open compares documents with\n"
        "                  (default: $VORNPROJ_INI_DIR, else the folder of this program when it\n"
        "                  holds one, else the installation's configuration folder)\n"
        "  --help, -h      this help\n"
        "  --version, -V   the program's version\n"
        "\n"
        "Exit status: 0 done, 1 failed, 2 wrong usage, 10/12/13 not opened (10 + the open's result);\n"
        "diff: 0 the same, 1 different, 2 trouble.\n"
        "Paths and output are UTF-8; the library's messages appear on standard error.\n";
    std::cout << out;
}

void PrintCommandHelp(const CommandDef& c) {
    std::string out = std::string("Usage: vornproj ") + c.synopsis + "\n\n" + c.details + "\nOptions:\n";
    for (const OptionDef& o : c.options) {
        std::string left = std::string(o.name);
        // An optional value is shown as "--color[=WHEN]" and a required one as "--output OUT",
        // which are also the forms the parser takes: an optional value is never read from the next
        // argument.
        if (o.valueName != nullptr) left += o.optionalValue ? std::string("[=") + o.valueName + "]" : std::string(" ") + o.valueName;
        if (o.shortName != nullptr) left += std::string(", ") + o.shortName;
        out += "  " + Pad(left, 22) + o.help + "\n";
    }
    std::cout << out;
}

// Prints the message with a pointer to the right help and returns the usage status, so that a
// caller can report and leave in one statement. An empty command points to the program's general
// help.
int UsageError(const std::string& message, const std::string& command) {
    std::string see = command.empty() ? "vornproj --help" : "vornproj " + command + " --help";
    PrintError(message + " (see '" + see + "')");
    return kExitUsage;
}

// Splits "--name=value" into its parts.
void SplitOption(const std::string& arg, std::string& name, std::string& value, bool& hasValue) {
    // Only the first '=' separates, so a value may contain more of them: "--ini-dir=a=b" gives the
    // value "a=b". For "--output=" hasValue is true with an empty value, which differs from no
    // value at all.
    size_t eq = arg.find('=');
    hasValue = eq != std::string::npos;
    name = hasValue ? arg.substr(0, eq) : arg;
    value = hasValue ? arg.substr(eq + 1) : std::string();
}

// What a file named on the command line holds, judged by its first bytes: a regular file only (a pipe
// or device is never opened here), empty when it cannot tell.
std::string KindOfContent(const std::string& utf8) {
    // "-" stands for standard input, which must not be consumed here. The other two tests come
    // before the conversion below, which needs a name that code page 936 can express.
    if (utf8 == "-" || !IsValidUtf8(utf8) || !FitsCp936(utf8)) return std::string();
    const std::string path = NativePath(ToCp936(utf8).c_str());
    std::error_code ec;
    // The error_code form does not throw: a missing file simply counts as not regular and gives
    // the empty answer.
    if (!std::filesystem::is_regular_file(path, ec)) return std::string();
    std::ifstream in(path, std::ios::binary);
    char buffer[512];
    in.read(buffer, sizeof buffer);
    // A file shorter than the buffer leaves the stream in a failed state, but gcount still tells
    // how many bytes arrived. It is 0 when the file could not be opened, which ends in the empty
    // answer below.
    std::string head(buffer, static_cast<size_t>(in.gcount()));
    // A UTF-8 byte order mark is not white space; left in place, it would make an XML or JSON file
    // look like plain text.
    if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) head.erase(0, 3);
    const size_t first = head.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    if (head[first] == '<') return "xml";
    if (head[first] == '{' || head[first] == '[') return "json";
    // Whatever starts with another character counts as text; there is no check that it really is
    // CSV.
    return "text";
}

// A usage error when the two arguments of set-floors or import stand in each other's place, as their
// contents show: a CSV where the document belongs, a document where the JSON belongs.
bool SwappedArguments(const CommandDef& cmd, const Invocation& inv) {
    // Reads positionals 0 and 1 without a check, so it may only run once the number of arguments
    // has been verified. True means that the usage error has already been printed.
    std::string firstIs, secondIs;  // what each of the two holds instead
    const std::string name = cmd.name;
    if (name == "set-floors") {
        // Both files must look wrong before anything is reported. If only one does, or one cannot
        // be judged, the command runs and gives its own, more exact message.
        if (KindOfContent(inv.positionals[0]) != "text" || KindOfContent(inv.positionals[1]) != "xml") return false;
        firstIs = "holds CSV text, not a project document";
        secondIs = "is an XML document";
    } else if (name == "import") {
        if (KindOfContent(inv.positionals[0]) != "xml" || KindOfContent(inv.positionals[1]) != "json") return false;
        firstIs = "is an XML document, not JSON";
        secondIs = "holds JSON";
    } else {
        return false;
    }
    UsageError("the arguments look swapped: " + inv.positionals[0] + " " + firstIs + ", and " + inv.positionals[1] +
                   " " + secondIs + "; did you mean 'vornproj " + name + " " + inv.positionals[1] + " " +
                   inv.positionals[0] + "'?",
               name);
    return true;
}

// Points the shared-data library at the folder of vorninfo.ini: the option, else the environment,
// else the library's own default (the program's folder when it holds one, else the installation's).
bool ApplyIniDir(const std::string& fromOption, bool given) {
    std::string dir = fromOption;
    std::string source = "--ini-dir";
    if (!given) {
        const char* env = std::getenv("VORNPROJ_INI_DIR");
        // An unset variable and an empty one both mean no choice: the function succeeds without
        // calling SetIniDir, and the library's default stays in force.
        if (env == nullptr || *env == '\0') return true;
        dir = env;
        // The source is named in the messages below, so the user can tell whether the option or
        // the environment holds the bad folder.
        source = "VORNPROJ_INI_DIR";
    }
    if (!IsValidUtf8(dir) || !FitsCp936(dir)) {
        PrintError(source + ": the folder name cannot be written in code page 936");
        return false;
    }
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    std::error_code ec;
    // A folder without the file is refused here, so a mistyped path is reported instead of being
    // handed on to the library.
    if (!std::filesystem::is_regular_file(std::filesystem::path(dir) / "vorninfo.ini", ec)) {
        PrintError(source + " " + dir + ": there is no vorninfo.ini in that folder");
        return false;
    }
    SetIniDir(dir);
    return true;
}

// Library messages: one line each on standard error, in UTF-8.
void RouteMessages() {
    // The handler returns IDOK without waiting for input, so each message counts as confirmed and
    // the tool can run unattended. A null text is printed as an empty message.
    SetMessageHandler([](const char* text, const char*, UINT, MessageKind) {
        std::string utf8 = OneLine(FromCp936(text ? text : ""));
        std::fprintf(stderr, "vornproj: message: %s\n", utf8.c_str());
        std::fflush(stderr);
        return IDOK;
    });
}

// Runs the command of args; command is its name once known.
int RunCommand(const std::vector<std::string>& args, std::string& command) {
    // Both places that accept --ini-dir write to this pair: the program options first, the
    // command's options later. In "--ini-dir A info --ini-dir B x.xml" the folder is therefore B.
    std::string iniDir;
    bool iniGiven = false;
    size_t i = 0;

    // Program options before the command.
    for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
        // Only arguments longer than one character come here, so a lone "-" ends the loop and is
        // then looked up as a command name.
        std::string name, value;
        bool hasValue;
        SplitOption(args[i], name, value, hasValue);
        if (name == "--help" || name == "-h") {
            PrintProgramHelp();
            return kExitOk;
        }
        if (name == "--version" || name == "-V") {
            std::cout << "vornproj " VORNPROJ_VERSION "\n";
            return kExitOk;
        }
        if (name == "--ini-dir") {
            if (!hasValue) {
                if (i + 1 >= args.size()) return UsageError("--ini-dir needs a folder", "");
                // Moves past the folder as well, so that the loop does not take it for the
                // command.
                value = args[++i];
            }
            iniDir = value;
            iniGiven = true;
            continue;
        }
        return UsageError("unknown option '" + args[i] + "'" + DidYouMean(name, {"--help", "--version", "--ini-dir"}), "");
    }
    if (i >= args.size()) return UsageError("no command given", "");

    // Handled ahead of the table lookup, and it returns in every case, so help needs neither a
    // document nor an ini folder.
    if (args[i] == "help") {
        std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
        if (rest.empty()) {
            PrintProgramHelp();
            return kExitOk;
        }
        if (rest.size() == 1 && (rest[0] == "--help" || rest[0] == "-h" || rest[0] == "help")) {
            std::cout << "Usage: vornproj help [COMMAND]\n\n"
                         "Shows the program's help, or the help of COMMAND (the same as 'vornproj COMMAND --help').\n"
                         "\nOptions:\n  " << Pad("--help, -h", 22) << "show this help\n";
            return kExitOk;
        }
        if (rest.size() > 1) return UsageError("unexpected argument '" + rest[1] + "'", "");
        const CommandDef* about = FindCommand(rest[0]);
        if (about == nullptr) {
            return UsageError("unknown command '" + rest[0] + "'" + DidYouMean(rest[0], CommandNames()), "");
        }
        PrintCommandHelp(*about);
        return kExitOk;
    }

    const CommandDef* cmd = FindCommand(args[i]);
    if (cmd == nullptr) return UsageError("unknown command '" + args[i] + "'" + DidYouMean(args[i], CommandNames()), "");

    Invocation inv;
    inv.command = cmd->name;
    // Handed out as soon as the name is known, before any of the later returns, because
    // RunCommandLine has to recognise diff even when its arguments were wrong.
    command = cmd->name;
    bool optionsEnded = false;
    for (++i; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A single "-" is a positional, the name for standard input. After "--" everything is one,
        // which is how a file whose name starts with a dash can be given.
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
        const OptionDef* option = nullptr;
        std::vector<std::string> known;
        // The loop goes on after a match on purpose to keep it simple: known is the full candidate
        // list for the suggestion when nothing matched.
        for (const OptionDef& o : cmd->options) {
            known.push_back(o.name);
            if (name == o.name || (o.shortName != nullptr && name == o.shortName)) option = &o;
        }
        if (option == nullptr) {
            return UsageError("unknown option '" + arg + "' for " + cmd->name + DidYouMean(name, known), cmd->name);
        }
        // From here on the long name stands for both spellings, so "-o a --output b" is caught as
        // given twice.
        name = option->name;
        // Help ends the parse at once, before the arguments are counted, so "convert --help" works
        // without files. A mistake further left on the command line is still reported first.
        if (name == "--help") {
            PrintCommandHelp(*cmd);
            return kExitOk;
        }
        if (option->valueName == nullptr) {
            if (hasValue) return UsageError(name + " takes no value", cmd->name);
            // Repeating an option without a value is not an error, unlike repeating one with a
            // value.
            inv.flags.insert(name);
            continue;
        }
        // An optional value must be attached with '='. "--color" alone is stored with an empty
        // value, and in "--color always" the word "always" becomes a positional argument.
        if (!hasValue && !option->optionalValue) {
            if (i + 1 >= args.size()) {
                return UsageError(name + " needs " + option->valueName, cmd->name);
            }
            // The next argument is taken whatever it looks like. That lets "--output -" work, but
            // it also means that "--output --strict" names a file "--strict".
            value = args[++i];
        }
        if (inv.values.count(name) > 0) return UsageError(name + " given twice", cmd->name);
        inv.values[name] = value;
    }

    const size_t needed = cmd->positionals.size();
    // The count must match exactly, or may be larger for a command that repeats its last argument:
    // "info a b c" passes with one name in the table, while "diff a b c" is refused and names "c".
    if (inv.positionals.size() != needed && !(cmd->repeatsLast && inv.positionals.size() > needed)) {
        std::string expected;
        for (const char* p : cmd->positionals) expected += std::string(expected.empty() ? "" : " ") + p;
        if (inv.positionals.size() < needed) {
            return UsageError(std::string(cmd->name) + " needs " + expected, cmd->name);
        }
        return UsageError("unexpected argument '" + inv.positionals[needed] + "'", cmd->name);
    }
    // Stands after the count check, which guarantees the two positionals it reads, and before the
    // run, so nothing is written from swapped arguments.
    if (SwappedArguments(*cmd, inv)) return kExitUsage;
    if (inv.Has("--ini-dir")) {
        iniDir = inv.Value("--ini-dir");
        iniGiven = true;
    }
    // The folder has to be set before the command runs, since opening a document compares it with
    // the UpVersion from that folder's vorninfo.ini.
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
    // Closing is what brings out a late write error, so it happens after the command has finished;
    // nothing can be printed to standard output from here on.
    if (CloseStandardOutput(error)) return status;
    PrintError("standard output: " + error);
    // For diff, 1 would claim that the projects differ, so trouble has to be 2, whatever the
    // comparison found.
    if (command == "diff") return kExitUsage;
    // Only success is turned into a failure: a run that ended with 12 keeps 12, which says more
    // than a general 1.
    return status == kExitOk ? kExitFailed : status;
}

namespace {

// Edits that turn a into b: insertions, deletions, substitutions and swaps of two neighbours, one each.
size_t EditDistance(const std::string& a, const std::string& b) {
    // d[x][y] is the distance between the first x bytes of a and the first y bytes of b, so the
    // answer ends up in the last cell. Letters outside ASCII count once for each of their UTF-8
    // bytes.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    // The borders compare with an empty string: x deletions or y insertions.
    for (size_t x = 0; x <= a.size(); ++x) d[x][0] = x;
    for (size_t y = 0; y <= b.size(); ++y) d[0][y] = y;
    for (size_t x = 1; x <= a.size(); ++x) {
        for (size_t y = 1; y <= b.size(); ++y) {
            const size_t cost = a[x - 1] == b[y - 1] ? 0 : 1;
            d[x][y] = std::min({d[x - 1][y] + 1, d[x][y - 1] + 1, d[x - 1][y - 1] + cost});
            // Two neighbours in exchanged order cost one edit on top of the cell before both of
            // them. "exprot" is thus 1 away from "export"; without this step it would be 2. The
            // tests for x > 1 and y > 1 keep the indexes inside the table.
            if (x > 1 && y > 1 && a[x - 1] == b[y - 2] && a[x - 2] == b[y - 1]) {
                d[x][y] = std::min(d[x][y], d[x - 2][y - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

// Returns a phrase to append to an error message, or an empty string when no candidate is close,
// so callers can add it without a check.
std::string DidYouMean(const std::string& typed, const std::vector<std::string>& candidates) {
    // Close enough: at most a third of the name's letters mistyped (at least one), or the start of the
    // name with two letters or more.
    const auto letters = [](const std::string& name) {
        // Leading dashes are not counted, so they do not raise the limit: "--help" has four
        // letters. A name made only of dashes has none.
        const size_t dashes = name.find_first_not_of('-');
        return dashes == std::string::npos ? size_t{0} : name.size() - dashes;
    };
    size_t best = std::string::npos;
    std::vector<std::string> closest;
    for (const std::string& c : candidates) {
        // A correct start counts as distance 0 and so beats any misspelling: "con" finds "convert"
        // although four letters are absent. One letter alone is too little to go by.
        const bool prefix = letters(typed) >= 2 && c.compare(0, typed.size(), typed) == 0;
        const size_t distance = prefix ? 0 : EditDistance(typed, c);
        // The limit grows with the candidate's length: one edit for "info" (4 / 3 = 1), three for
        // "set-floors" (10 / 3 = 3). The minimum of one keeps very short names reachable.
        if (distance > std::max<size_t>(1, letters(c) / 3)) continue;
        // A better candidate throws out those collected so far, while equally good ones are all
        // kept in the order of the candidates.
        if (distance < best) {
            best = distance;
            closest.clear();
        }
        if (distance == best) closest.push_back(c);
    }
    if (closest.empty()) return std::string();
    std::string out = "; did you mean ";
    for (size_t k = 0; k < closest.size(); ++k) {
        // Puts " or " before the last name and commas between the others: two names read "'a' or
        // 'b'", three read "'a', 'b' or 'c'".
        out += (k == 0 ? "" : k + 1 == closest.size() ? " or " : ", ") + ("'" + closest[k] + "'");
    }
    return out + "?";
}

}  // namespace vornproj
