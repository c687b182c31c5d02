// What import does with the JSON once it has been read: the door (nesting, duplicate keys), the parse
// and the checks, the document made from it and the save of OUT.
#pragma once

#include <string>

#include "Commands.h"

namespace vornproj {

// Makes the project document out from the JSON text; returns the exit status, the reason on standard
// error with inputName naming the input. out's files are not checked for being there: the caller does.
int ImportText(const std::string& text, const std::string& inputName, const PathArg& out);

}  // namespace vornproj
