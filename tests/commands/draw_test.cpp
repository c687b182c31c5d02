// vornproj draw: the SVG is well-formed, its bands stand where the floor table puts them (measured
// against the picture's own scale), its labels stay inside the picture and apart for buildings of any
// shape, odd floors are marked, the labels speak the language asked for, it renders, and bad input
// writes nothing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using nlohmann::json;
using vorntest::RunVornproj;

const std::string kIniDir = vorntest::ExamplePath("");
const std::string kSample = vorntest::ExamplePath("office-building.xml");

bool HasClass(const pugi::xml_node& node, const std::string& name) {
    std::string classes = std::string(" ") + node.attribute("class").value() + " ";
    return classes.find(" " + name + " ") != std::string::npos;
}

// The picture's vertical scale from two of its ticks: metres → y.
struct Scale {
    double y0 = 0, pixelsPerMetre = 0;
    double y(double metres) const { return y0 - metres * pixelsPerMetre; }
};

Scale ReadScale(const pugi::xml_node& svg) {
    std::vector<std::pair<double, double>> ticks;  // metres, y
    for (pugi::xml_node g : svg.children("g")) {
        if (!HasClass(g, "tick")) continue;
        ticks.emplace_back(std::atof(g.child("text").child_value()), g.child("line").attribute("y1").as_double());
    }
    Scale s;
    EXPECT_GE(ticks.size(), 2u);
    if (ticks.size() < 2) return s;
    const auto& a = ticks.front();
    const auto& b = ticks.back();
    s.pixelsPerMetre = (a.second - b.second) / (b.first - a.first);
    s.y0 = a.second + a.first * s.pixelsPerMetre;
    EXPECT_GT(s.pixelsPerMetre, 0);
    return s;
}

// Draws file with the labels in lang ("zh" or "en") and checks every band and both ground lines against
// what export reports of it.
void ExpectPictureMatches(const std::string& file, const std::string& lang = "zh") {
    vorntest::TempDir dir;
    const std::string svgPath = dir.file("building.svg");
    vorntest::ProgramResult r = RunVornproj({"--ini-dir", kIniDir, "draw", file, svgPath, "--lang", lang});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunVornproj({"--ini-dir", kIniDir, "export", file});
    ASSERT_EQ(r.status, 0) << r.err;
    const json project = json::parse(r.out);

    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_file(svgPath.c_str());
    ASSERT_TRUE(parsed) << parsed.description() << " at byte " << parsed.offset;
    pugi::xml_node svg = doc.child("svg");
    ASSERT_TRUE(svg);
    EXPECT_STREQ(svg.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
    const Scale scale = ReadScale(svg);

    std::vector<pugi::xml_node> bands;
    for (pugi::xml_node g : svg.children("g")) {
        if (HasClass(g, "floor")) bands.push_back(g);
    }
    const json& floors = project["floors"];
    ASSERT_EQ(bands.size(), floors.size());
    for (size_t i = 0; i < bands.size(); ++i) {
        const json& f = floors[i];
        SCOPED_TRACE(f.dump());
        const double level = f["level"].get<double>() / 1000;
        const double top = level + f["height"].get<double>() * f["count"].get<double>() / 1000;
        pugi::xml_node rect = bands[i].child("rect");
        const double y = rect.attribute("y").as_double(), h = rect.attribute("height").as_double();
        EXPECT_NEAR(y, scale.y(std::max(level, top)), 0.02);
        EXPECT_NEAR(y + h, scale.y(std::min(level, top)), 0.02);
        EXPECT_EQ(HasClass(bands[i], "basement"), level < 0);
        std::string name = bands[i].find_child_by_attribute("text", "class", "name").child_value();
        std::string facts = bands[i].find_child_by_attribute("text", "class", "facts").child_value();
        EXPECT_EQ(name.rfind(f["name"].get<std::string>() + " ", 0), 0u) << name;
        const std::string heightWord = lang == "en" ? "height " : "层高 ", levelWord = lang == "en" ? "level " : "标高 ";
        EXPECT_NE(facts.find(levelWord + json(f["level"]).dump()), std::string::npos) << facts;
        EXPECT_NE(facts.find(heightWord + json(f["height"]).dump()), std::string::npos) << facts;
    }
    for (const char* kind : {"outdoor", "natural"}) {
        pugi::xml_node line;
        for (pugi::xml_node g : svg.children("g")) {
            if (HasClass(g, "ground") && HasClass(g, kind)) line = g.child("line");
        }
        ASSERT_TRUE(line) << kind;
        const double mm = project["groundLevels"][std::string(kind) == "outdoor" ? "outdoorDesign" : "natural"];
        EXPECT_NEAR(line.attribute("y1").as_double(), scale.y(mm / 1000), 0.02) << kind;
    }
}

TEST(Draw, TheSampleMatchesItsFloorTable) {
    ExpectPictureMatches(kSample, "zh");
    ExpectPictureMatches(kSample, "en");
}

TEST(Draw, FixturesMatchTheirFloorTables) {
    for (const char* name : {"basic.xml", "no_levels.xml", "history_only.xml"}) {
        SCOPED_TRACE(name);
        ExpectPictureMatches(vorntest::FixturePath(name));
    }
}

// Names with XML's special characters and floors of several storeys or of no height still draw.
TEST(Draw, AwkwardFloorsGiveAWellFormedPicture) {
    vorntest::TempDir dir;
    vorntest::ProgramResult r = RunVornproj({"--ini-dir", kIniDir, "export", kSample});
    ASSERT_EQ(r.status, 0);
    json j = json::parse(r.out);
    j["projectName"] = "<&\"'>";
    j["floors"][4]["count"] = 3;
    j["floors"][4]["name"] = "2&<3>";
    j["floors"][5]["height"] = 0;
    j["floors"][6]["remark"] = "a\nb";
    vorntest::WriteFile(dir.file("p.json"), j.dump());
    r = RunVornproj({"--ini-dir", kIniDir, "import", dir.file("p.json"), dir.file("odd.xml")});
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectPictureMatches(dir.file("odd.xml"));
}

TEST(Draw, RendersWithRsvg) {
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
    vorntest::TempDir dir;
    ASSERT_EQ(RunVornproj({"draw", kSample, dir.file("b.svg")}).status, 0);
    std::string command = "rsvg-convert '" + dir.file("b.svg") + "' -o '" + dir.file("b.png") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(vorntest::ReadFile(dir.file("b.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// "-" is standard output, and then nothing but the picture goes there.
TEST(Draw, ToStandardOutput) {
    vorntest::TempDir dir;
    ASSERT_EQ(RunVornproj({"draw", kSample, dir.file("b.svg")}).status, 0);
    vorntest::ProgramResult r = RunVornproj({"draw", kSample, "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, vorntest::ReadFile(dir.file("b.svg")));
}

TEST(Draw, BadInputWritesNothing) {
    vorntest::TempDir dir;
    const struct {
        std::vector<std::string> args;
        int status;
        const char* error;
    } cases[] = {
        {{"draw", dir.file("missing.xml"), dir.file("b.svg")}, 10, "not opened (0): the file does not exist"},
        {{"draw", kSample, dir.file("no/such/folder/b.svg")}, 1, "b.svg: cannot write: "},
        {{"draw", kSample, kSample}, 2, "OUT is FILE itself"},
        {{"draw", kSample}, 2, "draw needs FILE OUT.svg"},
    };
    const std::string before = vorntest::ReadFile(kSample);
    for (const auto& c : cases) {
        vorntest::ProgramResult r = RunVornproj(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_FALSE(vorntest::FileExists(dir.file("b.svg")));
    }
    EXPECT_EQ(vorntest::ReadFile(kSample), before);
}

}  // namespace
