// Why the last load of a document failed and where: what its parseError object reports.
#pragma once

#include <expat.h>
#include <msxml.h>

#include <string>

namespace vorn::dom {

struct LoadError {
    HRESULT code = S_OK;  // S_OK after a successful load
    std::string url;      // UTF-8, as given to load
    std::string reason;   // UTF-8, one sentence
    std::string srcText;  // UTF-8: the line of the fault, or the part of it around the fault
    long line = 0;        // counted from 1; 0 when the fault has no place in the text
    long linepos = 0;     // character of the line, counted from 1
    long filepos = 0;     // bytes of the input before the fault
};

// Notes, with the parser's place and the text around it, a refusal of our own (reason) or the error
// that made Expat fail. REQUIRES: called inside a handler or after the failed parse, while parser lives.
void NoteRefusal(XML_Parser parser, const char* reason, LoadError& error);
void NoteExpatError(XML_Parser parser, LoadError& error);
// Notes a file that could not be opened or read (errno e; EISDIR a folder, EINVAL a pipe or device),
// and a declared encoding that does not decode the file. Nothing when error is null.
void NoteFileError(LoadError* error, int e);
void NoteEncodingError(const std::string& encoding, LoadError* error);

// A new parseError object holding a copy of error.
HRESULT NewParseErrorObject(const LoadError& error, IXMLDOMParseError** out);

}  // namespace vorn::dom
