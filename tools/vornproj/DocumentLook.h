// A read-only look at a project document through the platform's XML DOM, for what the exported API
// does not answer: the root's "Version" and "ProjType" and the version history as stored in the file.
// It also tells why an open found nothing to read. It never writes and never reaches the library.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vornproj {

// One record of the history section "版本记录", as the file holds it (UTF-8).
struct VersionRow {
    std::string element;    // "CreateRecord", "EditRecord" or whatever the file names it
    std::string attribute;  // "Version", "SaveAsVersion", or "" when the record has neither
    std::string version;
    std::string lastOpenTime;
    std::string cadPlatform;
};

struct DocumentLook {
    bool exists = false;      // something is at the path
    bool isFile = false;      // and it is a regular file (or a link to one)
    std::string kind;         // what it is when it is not: "a folder", "a named pipe (FIFO)", ...
    bool wellFormed = false;  // the parser read it
    // Why the parser did not read it (the document's parseError): its reason, and where.
    std::string parseReason;
    long parseLine = 0;    // 0: the fault has no place in the text (the file could not be read)
    long parseColumn = 0;
    bool readFailed = false;  // the file could not be read at all (parseReason says why)
    bool hasRoot = false;     // it holds an element "工程数据"
    std::optional<std::string> version;  // root attributes, when present
    std::optional<std::string> projType;
    std::optional<std::string> projName;
    bool hasHistory = false;  // it holds a section "版本记录"
    std::vector<VersionRow> history;
};

// REQUIRES: cp936Path is code page 936 text, as the library takes paths.
DocumentLook LookAtDocument(const std::string& cp936Path);

// The fixed names of the document, UTF-8.
extern const char* const kQuotaEdition;  // "定额版", the edition the library opens
extern const char* const kBillEdition;   // "清单版"

}  // namespace vornproj
