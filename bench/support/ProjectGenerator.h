// Generates project documents of a given size, in the layout the saves write, with Chinese names: the
// input of the document benchmarks.
#pragma once

#include <cstddef>
#include <string>

namespace vornbench {

struct ProjectShape {
    int floors = 0;
    int settings = 0;       // attributes of each of the two setting sections
    int groups = 0;
    int recordsPerGroup = 0;
    int versions = 0;       // version records; the last one carries kBenchVersion and "CAD2002"
};

// The program version the generated history is accepted by (write it as "UpVersion" of "vorninfo.ini").
constexpr const char* kBenchVersion = "V12.9";

// A shape whose document is about targetBytes long.
ProjectShape ShapeForSize(size_t targetBytes);

// The document as UTF-8 text, indented like a saved document.
std::string GenerateProject(const ProjectShape& shape);

// The bytes of a file (UTF-8 path); "" when it cannot be read.
std::string ReadAll(const std::string& path);

// Writes "vorninfo.ini" with UpVersion = kBenchVersion into dir (UTF-8 path).
void WriteBenchIni(const std::string& dir);

}  // namespace vornbench
