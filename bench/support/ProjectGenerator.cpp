/*
 * Builds synthetic project documents by plain string concatenation, section after section, without
 * an XML library. The text depends on the shape alone, so ShapeForSize can generate trial
 * documents and measure them to choose a group count. The last version record and the ini file
 * take their version from the same constant, so a generated history and its "vorninfo.ini" agree.
 */
#include "ProjectGenerator.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vornbench {

namespace {

// Appends the value as it stands: markup characters must already be escaped, as the callers do
// with "&amp;" and "&lt;".
void Attr(std::string& out, const char* name, const std::string& value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

// "%g" keeps six significant digits and drops trailing zeros: 5.0 gives "5", 5.75 gives "5.75".
std::string Num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

ProjectShape ShapeForSize(size_t targetBytes) {
    ProjectShape s;
    s.floors = targetBytes < 512 * 1024 ? 60 : 200;
    s.settings = targetBytes < 512 * 1024 ? 20 : 40;
    s.versions = 5;
    s.recordsPerGroup = 100;
    // The groups fill what the fixed part leaves; their size is measured, not guessed.
    s.groups = 0;
    const size_t fixedPart = GenerateProject(s).size();
    s.groups = 10;
    // The average over groups 0 to 9. Higher group numbers have more digits, so large documents
    // come out slightly over the target.
    const size_t perGroup = (GenerateProject(s).size() - fixedPart) / 10;
    // Half a group is added to round to the nearest: target 63,000, fixed part 50,000 and 5,000 a
    // group give 15,500 / 5,000 = 3. The comparison comes first because the unsigned subtraction
    // would wrap.
    s.groups = targetBytes > fixedPart ? static_cast<int>((targetBytes - fixedPart + perGroup / 2) / perGroup) : 1;
    if (s.groups < 1) s.groups = 1;
    return s;
}

std::string GenerateProject(const ProjectShape& shape) {
    std::string out;
    // The cast comes first so the product is computed in size_t, not int. The 52 bytes a record
    // are only an estimate; the string grows if they fall short.
    out.reserve(static_cast<size_t>(shape.groups) * shape.recordsPerGroup * 52 + 64 * 1024);
    out += "<工程数据 Version=\"12.9.0\" ProjType=\"定额版\" ProjName=\"基准测试办公楼\">\n";

    out += "\t<工程设置";
    for (int i = 0; i < shape.settings; ++i) Attr(out, ("设置项" + std::to_string(i)).c_str(), "取值&amp;" + std::to_string(i));
    out += "/>\n\t<工程设置数据";
    Attr(out, "当前清单编号", "010101001");
    Attr(out, "清单库文件", "清单库2008.mdb");
    Attr(out, "当前定额编号", "A1-1");
    Attr(out, "定额库文件", "定额库2008.mdb");
    // These follow four fixed attributes, so this section holds shape.settings + 4.
    for (int i = 0; i < shape.settings; ++i) Attr(out, ("数据项" + std::to_string(i)).c_str(), std::to_string(i * 7));
    out += "/>\n";

    out += "\t<构件默认数据>\n";
    for (int g = 0; g < shape.groups; ++g) {
        out += "\t\t<构件组" + std::to_string(g) + ">\n";
        for (int r = 0; r < shape.recordsPerGroup; ++r) {
            out += "\t\t\t<参数" + std::to_string(r) + " 值=\"" + Num(r * 1.25 + g) + "\"/>\n";
        }
        out += "\t\t</构件组" + std::to_string(g) + ">\n";
    }
    out += "\t</构件默认数据>\n";

    out += "\t<工程楼层 室外设计地坪标高=\"-450\" 自然地坪标高=\"-600\">\n";
    for (int f = 0; f < shape.floors; ++f) {
        // Numbers start at -2, so the first two floors are basements: f = 0 gives level
        // "-6.600000", f = 3 gives "3.300000".
        int number = f - 2;
        out += "\t\t<楼层";
        Attr(out, "楼层ID", "F" + std::to_string(f));
        Attr(out, "楼层名称", std::to_string(number));
        Attr(out, "层高", "3.3");
        Attr(out, "楼层性质", number < 0 ? "地下室" : "标准层");
        Attr(out, "层数", "1");
        char level[32];
        std::snprintf(level, sizeof level, "%f", number * 3.3);
        Attr(out, "标高", level);
        Attr(out, "砼编号", "C30");
        Attr(out, "砂浆编号", "M7.5");
        Attr(out, "楼层文件名", "基准测试办公楼_" + std::to_string(number) + ".dwg");
        Attr(out, "备注", "第" + std::to_string(f) + "层 &lt;备注&gt;");
        Attr(out, "整理标记", "0");
        out += "/>\n";
    }
    out += "\t</工程楼层>\n";

    out += "\t<版本记录>\n";
    for (int v = 0; v < shape.versions; ++v) {
        out += v == 0 ? "\t\t<CreateRecord" : "\t\t<EditRecord";
        // Three versions give V12.0, V12.1 and V12.9; a single one is a CreateRecord that carries
        // kBenchVersion.
        Attr(out, "Version", v + 1 == shape.versions ? kBenchVersion : "V12." + std::to_string(v));
        Attr(out, "LastOpenTime", "2007-3-5 9：7");
        Attr(out, "CADVerion", "CAD2002");
        out += "/>\n";
    }
    out += "\t</版本记录>\n\t<具体数据/>\n</工程数据>\n";
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBenchIni(const std::string& dir) {
    std::ofstream ini(dir + "/vorninfo.ini", std::ios::binary | std::ios::trunc);
    ini << "[plenkcal]\r\nUpVersion=" << kBenchVersion << "\r\n";
    if (!ini) throw std::runtime_error("cannot write vorninfo.ini");
}

}  // namespace vornbench
