// The text encodings set-floors reads a CSV in: UTF-8, and the GBK and GB18030 that spreadsheets on
// Chinese Windows save. Line breaks are the same bytes in all three, so a text is decoded line by line
// and a fault is reported at its line.
#pragma once

#include <string>

namespace vornproj {

enum class TextEncoding { kDetect, kUtf8, kGbk, kGb18030 };

// The encoding an option names ("utf-8", "gbk", "gb18030", in any case). False for another name.
bool EncodingFromName(const std::string& name, TextEncoding& encoding);

// The bytes as UTF-8, the name of the encoding used ("UTF-8", "GBK", "GB18030") and why it was
// chosen ("named", "its byte order mark", "the text is not UTF-8", "detected"). With kDetect: a
// byte order mark decides; otherwise UTF-8 when the bytes are UTF-8, else GBK, else GB18030, else the
// bytes are handed on as UTF-8 for the reader to refuse at their line. Text in UTF-16 is handed on
// unchanged too. A UTF-8 byte order mark stays at the start of the result. False with error
// "LINE: what is wrong" when the bytes are not in the named encoding or a byte order mark names another.
bool DecodeText(const std::string& bytes, TextEncoding named, std::string& utf8, std::string& used,
                std::string& because, std::string& error);

}  // namespace vornproj
