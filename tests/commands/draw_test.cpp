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

// Runs vornproj's draw command on project documents, parses the SVG it writes and checks the
// geometry and texts in it. ExpectPictureMatches compares the bands with the floors that export
// reports for the same file, converting metres to pixels by the scale read from the picture's
// ticks. The layout tests take another path: WriteBuilding writes a document by hand, Draw loads
// its picture, Measure turns texts, lines and bands into boxes, and ExpectLabelsApart and
// ExpectLeadersInOrder judge them. The remaining tests check wording, rendering, standard output
// and refused input. The tests share only constants, as their output goes to temporary folders.
const std::string kIniDir = vorntest::ExamplePath("");
const std::string kSample = vorntest::ExamplePath("office-building.xml");

bool HasClass(const pugi::xml_node& node, const std::string& name) {
    // The attribute is a list of words separated by spaces. Padding both the list and the name
    // with spaces makes the search match whole words only, so "floor" is not found in "floors"; a
    // node without the attribute has no class at all.
    std::string classes = std::string(" ") + node.attribute("class").value() + " ";
    return classes.find(" " + name + " ") != std::string::npos;
}

// The picture's vertical scale from two of its ticks: metres → y.
struct Scale {
    // y0 is the y of level 0. SVG's y grows downwards, so a higher level has a smaller y: with y0
    // = 400 and 20 pixels per metre, 4.5 m stands at 310.
    double y0 = 0, pixelsPerMetre = 0;
    double y(double metres) const { return y0 - metres * pixelsPerMetre; }
};

Scale ReadScale(const pugi::xml_node& svg) {
    std::vector<std::pair<double, double>> ticks;  // metres, y
    for (pugi::xml_node g : svg.children("g")) {
        if (!HasClass(g, "tick")) continue;
        // atof reads the number the tick's text begins with and ignores what follows it; a text
        // that begins with no number counts as 0.
        ticks.emplace_back(std::atof(g.child("text").child_value()), g.child("line").attribute("y1").as_double());
    }
    Scale s;
    EXPECT_GE(ticks.size(), 2u);
    // EXPECT_GE lets the function go on, so this return keeps front() and back() off an empty list
    // and the division off a single tick. The zero scale returned then puts every level at y 0.
    if (ticks.size() < 2) return s;
    const auto& a = ticks.front();
    const auto& b = ticks.back();
    // Ticks of 0 m at y 400 and 10 m at y 200 give (400 - 200) / (10 - 0) = 20 pixels per metre.
    // If the ticks come in the opposite order both differences change sign, so the result stays
    // positive.
    s.pixelsPerMetre = (a.second - b.second) / (b.first - a.first);
    // Moves from the first tick to level 0: a first tick of -5 m at y 500 with 20 pixels per metre
    // gives 500 - 100 = 400.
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
    // A failed ASSERT leaves only this helper, not the test that called it, so a caller's next
    // picture is still checked.
    ASSERT_EQ(r.status, 0) << r.err;
    // The floor table to compare with comes from the program's own export of the same file, so the
    // check holds for any document without expected numbers written here.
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
    // Bands and floors are paired by index: the picture must hold its floor groups in the order of
    // the exported floors, not sorted by level.
    for (size_t i = 0; i < bands.size(); ++i) {
        const json& f = floors[i];
        SCOPED_TRACE(f.dump());
        const double level = f["level"].get<double>() / 1000;
        // Levels and heights are in millimetres and the scale is in metres. The height is that of
        // one storey, so 3 storeys of 3000 from level 4500 reach from 4.5 to 13.5.
        const double top = level + f["height"].get<double>() * f["count"].get<double>() / 1000;
        pugi::xml_node rect = bands[i].child("rect");
        const double y = rect.attribute("y").as_double(), h = rect.attribute("height").as_double();
        // A floor of negative height has its top below its level. The rect must still start at the
        // higher of the two and have a height that is not negative, hence max for the upper edge
        // and min for the lower one.
        EXPECT_NEAR(y, scale.y(std::max(level, top)), 0.02);
        EXPECT_NEAR(y + h, scale.y(std::min(level, top)), 0.02);
        // Only a floor that starts below 0 is a basement; one at level 0 must not carry the class.
        EXPECT_EQ(HasClass(bands[i], "basement"), level < 0);
        std::string name = bands[i].find_child_by_attribute("text", "class", "name").child_value();
        std::string facts = bands[i].find_child_by_attribute("text", "class", "facts").child_value();
        // rfind with position 0 tests for a prefix. The space after the name belongs to it, so
        // floor "1" does not pass with a label that begins "10 ".
        EXPECT_EQ(name.rfind(f["name"].get<std::string>() + " ", 0), 0u) << name;
        const std::string heightWord = lang == "en" ? "height " : "层高 ", levelWord = lang == "en" ? "level " : "标高 ";
        // The number is dumped as JSON writes it, so the label must show the same digits as the
        // export, without a unit conversion or added decimals.
        EXPECT_NE(facts.find(levelWord + json(f["level"]).dump()), std::string::npos) << facts;
        EXPECT_NE(facts.find(heightWord + json(f["height"]).dump()), std::string::npos) << facts;
    }
    for (const char* kind : {"outdoor", "natural"}) {
        // Stays an empty node when no group has both classes, and then the ASSERT after the loop
        // names the missing kind.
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

// These fixtures are drawn with the default language, Chinese; the trace names the file a failure
// belongs to.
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
    // The edits are made on exported JSON and go back through import, so the odd values pass
    // through the program's own writer before draw reads them.
    json j = json::parse(r.out);
    j["projectName"] = "<&\"'>";
    // The band of this floor must become three storeys high, which the comparison sees because it
    // multiplies height by count.
    j["floors"][4]["count"] = 3;
    j["floors"][4]["name"] = "2&<3>";
    // Level and top coincide here, so the rect is expected with a height of 0 within the
    // tolerance.
    j["floors"][5]["height"] = 0;
    // The comparison does not look at remarks; the line break only has to get through import and
    // draw without spoiling the document or the picture.
    j["floors"][6]["remark"] = "a\nb";
    vorntest::WriteFile(dir.file("p.json"), j.dump());
    r = RunVornproj({"--ini-dir", kIniDir, "import", dir.file("p.json"), dir.file("odd.xml")});
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectPictureMatches(dir.file("odd.xml"));
}

// A building for the layout's cases, written as a project document: floors as name, height, kind,
// storeys and level (millimetres).
struct TestFloor {
    std::string name;
    // The height of one storey; the tests also use 0 and negative values.
    double height;
    std::string kind;
    // The band spans height × count, so a count of 0 gives a floor of no height just as a height
    // of 0 does.
    int count;
    double level;
};

// Escapes what may not stand as it is inside a double-quoted XML attribute; ">" and the apostrophe
// may. Bytes of multibyte UTF-8 characters are never equal to these ASCII characters, so Chinese
// text passes unchanged.
std::string Attr(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

void WriteBuilding(const std::string& path, const std::string& title, const std::vector<TestFloor>& floors) {
    // The document is written directly instead of through import, which refuses more than 1000
    // floors, while one of the layout's cases has 20,000. The two ground levels are the same for
    // every building.
    std::string xml = "<工程数据 ProjName=\"" + Attr(title) + "\" Version=\"12.5.0\" ProjType=\"定额版\">\n"
                      "  <工程楼层 室外设计地坪标高=\"-450\" 自然地坪标高=\"-600\">\n";
    for (size_t i = 0; i < floors.size(); ++i) {
        const TestFloor& f = floors[i];
        char numbers[128];
        // The buffer takes 127 bytes, and a cut would lose the closing quotes, so kinds must stay
        // short: the longest used here, 16 Chinese characters, takes 48 bytes. %g keeps six
        // digits, enough for the highest level of the 200-floor tower, 583500; from a million on
        // it would switch to an exponent.
        std::snprintf(numbers, sizeof numbers, "层高=\"%g\" 楼层性质=\"%s\" 层数=\"%d\" 标高=\"%g\"", f.height,
                      Attr(f.kind).c_str(), f.count, f.level);
        // The index makes the ID, so floors that share a name or a level still have different IDs.
        // The name is appended outside the fixed buffer and can have any length.
        xml += "    <楼层 楼层ID=\"F" + std::to_string(i) + "\" 楼层名称=\"" + Attr(f.name) + "\" " + numbers +
               " 砼编号=\"C30\" 砂浆编号=\"M10\" 楼层文件名=\"\" 备注=\"\" 整理标记=\"0\"/>\n";
    }
    xml += "  </工程楼层>\n  <版本记录>\n"
           "    <CreateRecord Version=\"KA12.0.0\" LastOpenTime=\"2007-3-5 9：7\" CADVerion=\"CAD2002\"/>\n"
           "  </版本记录>\n</工程数据>\n";
    vorntest::WriteFile(path, xml);
}

// A tower: basements below ±0, a 4.5 m ground floor and 3 m floors above it.
std::vector<TestFloor> Tower(int floors, int basements) {
    std::vector<TestFloor> t;
    // The floors argument counts the basements too. Basement b starts at -3600 × b, so the first
    // one's top is exactly at 0 and each deeper one touches the one above.
    for (int b = 1; b <= basements; ++b) t.push_back({std::to_string(-b), 3600, "地下室", 1, -3600.0 * b});
    double level = 0;
    // Each level is the sum of the heights below it, so neighbours touch without overlapping.
    // Tower(8, 2) has six floors above ground, at 0, 4500, 7500, 10500, 13500 and 16500.
    for (int i = 1; i <= floors - basements; ++i) {
        double h = i == 1 ? 4500 : 3000;
        t.push_back({std::to_string(i), h, i == 1 ? "首层" : "标准层", 1, level});
        level += h;
    }
    return t;
}

// The room a text takes on the picture by the measure the layout promises: a column of display width
// is 0.64 of the font size (0.72 in bold), wide characters and the ellipsis take two; the glyphs reach
// 11/12 of the size above the baseline and 3/12 below.
double Columns(const std::string& s) {
    double columns = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // The first byte gives the length of the UTF-8 character, and the mask below keeps its
        // payload bits. For "层", bytes E5 B1 82, n is 3 and E5 & 0F is 5; adding six bits from
        // each following byte gives 171 and then 5C42, which is in the wide range.
        size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        long cp = b < 0x80 ? b : b & (0xFF >> (n + 1));
        // The bound on i + k keeps a character cut off at the end of the string from reading past
        // it.
        for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += n;
        bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
                    (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE6F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                    (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000 || cp == 0x2026;
        // Combining marks and zero-width characters take no column of their own. Whatever is
        // neither wide nor zero counts one, including "±" and accented Latin letters.
        bool zero = (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x200B && cp <= 0x200F);
        columns += wide ? 2 : zero ? 0 : 1;
    }
    return columns;
}

std::string AllText(const pugi::xml_node& node) {
    std::string s;
    // Goes down into nested elements in document order, so the text of a tspan inside a label
    // counts towards its width; child_value() would give only the first piece of direct text.
    for (pugi::xml_node c : node.children()) s += c.type() == pugi::node_pcdata ? c.value() : AllText(c);
    return s;
}

struct Box {
    // Pixels of the picture, with y growing downwards, so top is never greater than bottom.
    double left, top, right, bottom;
    std::string what;  // the text, or the element
    // Only boxes with this set are tested against the picture's edges and entered in the grid.
    bool text;
};

bool Overlap(const Box& a, const Box& b) {
    // Boxes that merely touch, or overlap by less than this through rounding, do not count. A line
    // has no thickness yet still meets a text it crosses: a horizontal line at y 50 against a text
    // from 40 to 54 passes both vertical tests.
    constexpr double kSlack = 0.01;
    return a.left < b.right - kSlack && b.left < a.right - kSlack && a.top < b.bottom - kSlack &&
           b.top < a.bottom - kSlack;
}

// Every text of the picture, every line and every band as a box.
void CollectBoxes(const pugi::xml_node& node, std::vector<Box>& boxes) {
    for (pugi::xml_node e : node.children()) {
        const std::string tag = e.name();
        if (tag == "text") {
            // A text without a font-size attribute is measured at size 12.
            const double size = e.attribute("font-size").as_double(12);
            const bool bold = std::string(e.attribute("font-weight").value()) == "bold";
            const std::string text = AllText(e);
            // "8 floors" has 8 columns, so at size 12 in normal weight it takes 8 × 12 × 0.64 =
            // 61.44 pixels.
            const double width = Columns(text) * size * (bold ? 0.72 : 0.64);
            const double x = e.attribute("x").as_double(), y = e.attribute("y").as_double();
            const bool end = std::string(e.attribute("text-anchor").value()) == "end";
            // A text anchored at its end reaches left from x, any other reaches right from it. y
            // is the baseline: at size 12 the box goes from 11 above it to 3 below, 14 in all.
            boxes.push_back({end ? x - width : x, y - size * 11 / 12, end ? x : x + width, y + size * 3 / 12, text, true});
        } else if (tag == "line") {
            const double x1 = e.attribute("x1").as_double(), x2 = e.attribute("x2").as_double();
            const double y1 = e.attribute("y1").as_double(), y2 = e.attribute("y2").as_double();
            boxes.push_back({std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), "line", false});
        } else if (tag == "polyline") {
            double x1, y1, x2, y2;
            // Takes the first two points of the leader. Its box is the rectangle around both, so
            // for a slanting leader no text may stand anywhere in that rectangle, which is
            // stricter than not touching the line.
            ASSERT_EQ(std::sscanf(e.attribute("points").value(), "%lf,%lf %lf,%lf", &x1, &y1, &x2, &y2), 4);
            boxes.push_back({std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), "leader", false});
        } else if (tag == "rect" && HasClass(node, "floor")) {
            const double x = e.attribute("x").as_double(), y = e.attribute("y").as_double();
            boxes.push_back({x, y, x + e.attribute("width").as_double(), y + e.attribute("height").as_double(), "band",
                             false});
        } else {
            CollectBoxes(e, boxes);
        }
    }
}

// Where the labels of one picture stand.
struct Layout {
    double width = 0, height = 0;
    std::vector<Box> boxes;
    std::map<std::string, std::vector<double>> xs;  // of the name and facts texts, by class
};

Layout Measure(const pugi::xml_node& svg) {
    Layout l;
    l.width = svg.attribute("width").as_double();
    l.height = svg.attribute("height").as_double();
    CollectBoxes(svg, l.boxes);
    for (pugi::xml_node g : svg.children("g")) {
        // Only the first text of each class in a group is taken. The callers gather these
        // positions over several pictures to see whether they agree.
        for (const char* cls : {"name", "facts"}) {
            pugi::xml_node t = g.find_child_by_attribute("text", "class", cls);
            if (t) l.xs[cls].push_back(t.attribute("x").as_double());
        }
    }
    return l;
}

// Every text lies inside the picture and overlaps no other text, no line and no band. The texts are kept
// in a grid of cells, so that each box meets only the texts near it.
void ExpectLabelsApart(const Layout& l) {
    constexpr double kCellWidth = 50, kCellHeight = 64;
    // One cell more than fits whole, so the remainder at the right and bottom edges has cells too:
    // a width of 520 gives 11 columns.
    const int columns = static_cast<int>(l.width / kCellWidth) + 1, rows = static_cast<int>(l.height / kCellHeight) + 1;
    auto cells = [&](const Box& b, int& c0, int& c1, int& r0, int& r1) {
        // A box outside the picture is put into the nearest edge cell, which keeps the grid index
        // in range even for negative coordinates.
        auto clampTo = [](double v, int n) { return std::clamp(static_cast<int>(std::floor(v)), 0, n - 1); };
        c0 = clampTo(b.left / kCellWidth, columns);
        // Drawing the end in a little keeps a text that ends on a cell border out of the next
        // cell: a right edge at 100 gives 99.98 / 50, which is column 1 and not 2.
        c1 = clampTo((b.right - 0.02) / kCellWidth, columns);
        r0 = clampTo(b.top / kCellHeight, rows);
        r1 = clampTo((b.bottom - 0.02) / kCellHeight, rows);
    };
    // Row by row, cell (r, c) is at r × columns + c and lists indices into l.boxes.
    std::vector<std::vector<size_t>> grid(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    // Counts across both passes. At most ten failures are printed, and once ten are counted the
    // search for overlaps stops, so a broken layout of thousands of floors does not flood the
    // output.
    int faults = 0;
    for (size_t i = 0; i < l.boxes.size(); ++i) {
        const Box& a = l.boxes[i];
        if (!a.text) continue;
        if (a.left < 0 || a.top < 0 || a.right > l.width || a.bottom > l.height) {
            if (faults++ < 10) {
                ADD_FAILURE() << "'" << a.what << "' leaves the " << l.width << " × " << l.height << " picture: "
                              << a.left << "," << a.top << " to " << a.right << "," << a.bottom;
            }
        }
        int c0, c1, r0, r1;
        cells(a, c0, c1, r0, r1);
        for (int r = r0; r <= r1; ++r) {
            // A text that spans several cells is listed in each, so a box needs to look only at
            // the cells it covers itself.
            for (int c = c0; c <= c1; ++c) grid[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)].push_back(i);
        }
    }
    for (size_t i = 0; i < l.boxes.size() && faults < 10; ++i) {
        const Box& a = l.boxes[i];
        int c0, c1, r0, r1;
        cells(a, c0, c1, r0, r1);
        for (int r = r0; r <= r1 && faults < 10; ++r) {
            for (int c = c0; c <= c1; ++c) {
                for (size_t j : grid[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)]) {
                    const Box& b = l.boxes[j];
                    // Between two texts, j > i takes each pair from one side and keeps a text from
                    // meeting itself. A line, leader or band is compared with every text in its
                    // cells, but never with another of its kind, since the grid holds texts only;
                    // bands may therefore overlap.
                    if ((!a.text || j > i) && Overlap(a, b) && faults++ < 10) {
                        ADD_FAILURE() << "'" << a.what << "' at " << a.left << "," << a.top << " overlaps '" << b.what
                                      << "' at " << b.left << "," << b.top;
                    }
                }
            }
        }
    }
}

// Each floor's leader runs from the middle of its band to its label, and the labels keep the bands'
// order, so no two leaders cross.
void ExpectLeadersInOrder(const pugi::xml_node& svg) {
    struct Joint {
        // Both are y coordinates: the middle of the band and the leader's end at the label.
        double band, label;
    };
    std::vector<Joint> joints;
    for (pugi::xml_node g : svg.children("g")) {
        if (!HasClass(g, "floor")) continue;
        pugi::xml_node rect = g.child("rect");
        const double middle = rect.attribute("y").as_double() + rect.attribute("height").as_double() / 2;
        double x1, y1, x2, y2;
        ASSERT_EQ(std::sscanf(g.child("polyline").attribute("points").value(), "%lf,%lf %lf,%lf", &x1, &y1, &x2, &y2), 4);
        // At a font size of 12 the label's box reaches from 11 above this baseline to 3 below,
        // which puts its middle 4 above it.
        const double baseline = g.find_child_by_attribute("text", "class", "name").attribute("y").as_double();
        EXPECT_NEAR(y1, middle, 0.02);
        EXPECT_NEAR(y2, baseline - 4, 0.02);  // the middle of the label line
        joints.push_back({middle, y2});
    }
    // Floors whose bands have the same middle may have their labels in any order. Sorting such
    // ties by label leaves only the spacing to be checked among them.
    std::sort(joints.begin(), joints.end(),
              [](const Joint& a, const Joint& b) { return a.band < b.band || (a.band == b.band && a.label < b.label); });
    for (size_t i = 1; i < joints.size(); ++i) {
        // 14 is the height of one label line at size 12. Demanding it between neighbours in band
        // order proves both that the labels do not swap and that they do not press together.
        ASSERT_GE(joints[i].label - joints[i - 1].label, 14 - 0.01) << "labels " << i - 1 << " and " << i;
    }
}

// The returned node points into doc, so the caller owns the document and must keep it as long as
// it uses the node. The function returns a value and so cannot use ASSERT; on a failure the node
// may be empty, which callers test before going on.
pugi::xml_node Draw(pugi::xml_document& doc, const std::string& file, const std::string& lang) {
    vorntest::TempDir dir;
    vorntest::ProgramResult r = RunVornproj({"--ini-dir", kIniDir, "draw", file, dir.file("b.svg"), "--lang", lang});
    EXPECT_EQ(r.status, 0) << r.err;
    pugi::xml_parse_result parsed = doc.load_file(dir.file("b.svg").c_str());
    EXPECT_TRUE(parsed) << parsed.description();
    return doc.child("svg");
}

// Mixes wide and single-column characters, so a cut made by bytes or by characters would differ
// from one made by display width.
const std::string kLongName = "超高层综合体项目第一期工程主塔楼及裙房地下室人防工程施工图预算文件（修订版）"
                              "Phase One Main Tower and Podium Basement Civil Defence Works Budget Revision";

// Buildings of every size and shape: inside the picture, labels apart, one layout for all of them.
TEST(Draw, LabelsStayInsideAndApartForAnyBuilding) {
    std::vector<TestFloor> many;
    // All bands coincide, so the labels get no help from the bands' positions and must be spread
    // out entirely by the layout.
    for (int i = 1; i <= 20000; ++i) many.push_back({std::to_string(i), 3000, "标准层", 1, 0});
    std::vector<TestFloor> thin = Tower(30, 2);
    // Bands of 10 mm are far too thin for a label. The first 27 start at the levels of floors 2 to
    // 28, from 4500 to 82500, and the last three at 85500 and above, over the top of the tower.
    for (int i = 0; i < 30; ++i) thin.push_back({"M" + std::to_string(i), 10, "夹层", 1, 4500 + 3000.0 * i});
    const struct {
        const char* what;
        std::string title;
        std::vector<TestFloor> floors;
    } cases[] = {
        {"one floor", "单层仓库", {{"1", 6000, "首层", 1, 0}}},
        {"eight floors", "办公楼", Tower(8, 2)},
        {"40 floors", "四十层写字楼", Tower(40, 2)},
        {"200 floors", "二百层塔楼", Tower(200, 5)},
        {"thin mezzanines between floors", "夹层", thin},
        {"20,000 floors at one level", "同一标高", many},
        {"long names",
         kLongName,
         {{"1", 4500, "首层非常长的楼层性质名称用于测试", 1, 0},
          {"2第二层名称非常非常长需要截断处理的楼层", 3000, "标准层", 1, 4500},
          {"Mezzanine Level With A Very Long English Name", 3000, "Standard floor type with a long name", 12, 7500},
          {"B1 Underground Car Park And Plant Rooms, North Wing", 3600, "地下室", 1, -3600}}},
        {"odd heights",
         "异常楼层",
         {{"1", 4500, "首层", 1, 0},
          {"2", 0, "标准层", 1, 4500},
          {"3", 3000, "标准层", 0, 4500},
          {"4", -3000, "标准层", 1, 10500},
          {"5", 3000, "标准层", 2, 6000},
          {"6", 3000, "标准层", 1, 10500},
          {"-1", 3600, "地下室", 1, -3600}}},
    };
    // Gathers the x positions of all buildings in both languages, to be compared after the loop.
    std::map<std::string, std::vector<double>> xs;
    std::map<std::string, double> heights;
    for (const auto& c : cases) {
        vorntest::TempDir dir;
        WriteBuilding(dir.file("b.xml"), c.title, c.floors);
        for (const char* lang : {"zh", "en"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + lang);
            pugi::xml_document doc;
            pugi::xml_node svg = Draw(doc, dir.file("b.xml"), lang);
            ASSERT_TRUE(svg);
            const Layout l = Measure(svg);
            ExpectLabelsApart(l);
            ExpectLeadersInOrder(svg);
            for (const auto& [cls, at] : l.xs) xs[cls].insert(xs[cls].end(), at.begin(), at.end());
            // The second language overwrites the first, so the heights compared below are those of
            // the English pictures.
            heights[c.what] = l.height;
        }
    }
    EXPECT_LT(heights["eight floors"], heights["40 floors"]);
    EXPECT_LT(heights["40 floors"], heights["200 floors"]);
    // One label line of 14 for each floor makes 280,000 pixels, so the picture must grow with the
    // number of labels even when the building itself is only 3 m high.
    EXPECT_GT(heights["20,000 floors at one level"], 20000 * 14);
    for (const auto& [cls, at] : xs) {
        SCOPED_TRACE(cls);
        ASSERT_FALSE(at.empty());
        // The smallest and largest x being exactly equal means that every name, and every facts
        // text, starts in the same column whatever the building or the language.
        EXPECT_EQ(*std::min_element(at.begin(), at.end()), *std::max_element(at.begin(), at.end()));
    }
}

// Floors of no height, of negative height and sharing levels with another are marked, each with what
// is wrong with it; floors that only touch are not.
TEST(Draw, OddFloorsAreMarked) {
    vorntest::TempDir dir;
    // The spans are 0–4500 for floor 1, the single level 4500 for 2 and 3, 7500–10500 for 4,
    // 6000–12000 for 5, 10500–13500 for 6 and 13500–16500 for 7. So 5 overlaps both 4 and 6, while
    // 4 and 6 only touch, as do 6 and 7.
    WriteBuilding(dir.file("b.xml"), "异常楼层",
                  {{"1", 4500, "首层", 1, 0},
                   {"2", 0, "标准层", 1, 4500},
                   {"3", 3000, "标准层", 0, 4500},
                   {"4", -3000, "标准层", 1, 10500},
                   {"5", 3000, "标准层", 2, 6000},
                   {"6", 3000, "标准层", 1, 10500},
                   {"7", 3000, "标准层", 1, 13500},
                   {"-1", 3600, "地下室", 1, -3600}});
    const struct {
        const char* floor;
        // The complete set of marks the floor must have; each of the four possible marks not
        // listed must be absent.
        std::vector<std::string> classes;
        // A part of the note in each language, or "" for a floor that must have no note.
        const char* zh;
        const char* en;
    } cases[] = {
        {"1", {}, "", ""},
        {"2", {"zero"}, "高度为零", "zero height"},
        {"3", {"zero"}, "高度为零", "zero height"},
        {"4", {"negative", "overlap"}, "高度为负，与 ", "negative height, overlaps floor "},
        {"5", {"overlap"}, "与 4 层重叠", "overlaps floor 4"},
        {"6", {"overlap"}, "与 5 层重叠", "overlaps floor 5"},
        {"7", {}, "", ""},
        {"-1", {"basement"}, "", ""},
    };
    for (const char* lang : {"zh", "en"}) {
        pugi::xml_document doc;
        pugi::xml_node svg = Draw(doc, dir.file("b.xml"), lang);
        ASSERT_TRUE(svg);
        std::map<std::string, pugi::xml_node> byName;
        for (pugi::xml_node g : svg.children("g")) {
            if (HasClass(g, "floor")) {
                std::string name = g.find_child_by_attribute("text", "class", "name").child_value();
                // The label is the floor's name, a space and its kind, so the part before the
                // first space identifies the floor; the names used here contain no space.
                byName[name.substr(0, name.find(' '))] = g;
            }
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.floor) + ", " + lang);
            // Indexing adds an empty node for a floor that was not drawn, and the ASSERT then
            // reports it.
            pugi::xml_node g = byName[c.floor];
            ASSERT_TRUE(g);
            for (const char* mark : {"zero", "negative", "overlap", "basement"}) {
                bool wanted = std::find(c.classes.begin(), c.classes.end(), mark) != c.classes.end();
                EXPECT_EQ(HasClass(g, mark), wanted) << mark;
            }
            const std::string note = g.find_child_by_attribute("text", "class", "facts").child("tspan").child_value();
            const std::string expected = std::string(lang) == "zh" ? c.zh : c.en;
            // Searching for "" succeeds in any text, so the find below would accept an unwanted
            // note; comparing emptiness first rules that out.
            EXPECT_EQ(note.empty(), expected.empty()) << note;
            EXPECT_NE(note.find(expected), std::string::npos) << note;
            // The extra line of class "mark" goes with the "zero" class and with nothing else.
            EXPECT_EQ(static_cast<bool>(g.find_child_by_attribute("line", "class", "mark")), HasClass(g, "zero"));
        }
    }
}

// Names are cut by display width, a wide character counting two columns, and end in an ellipsis; a
// long title goes on over a second line and is cut there.
TEST(Draw, LongNamesAreCutByDisplayWidth) {
    vorntest::TempDir dir;
    WriteBuilding(dir.file("b.xml"), kLongName + kLongName,
                  {{"2第二层名称非常非常长需要截断处理的楼层", 3000, "标准层", 1, 0},
                   {"Mezzanine Level With A Very Long English Name", 3000, "Standard", 1, 3000},
                   {"3", 3000, "标准层", 1, 6000}});
    pugi::xml_document doc;
    pugi::xml_node svg = Draw(doc, dir.file("b.xml"), "en");
    ASSERT_TRUE(svg);
    std::vector<std::string> names, title;
    for (pugi::xml_node g : svg.children("g")) {
        // "2第二层名称非常非常长" takes 1 + 10 × 2 = 21 columns; another wide character would make 23, over
        // the 22 left beside the ellipsis. "Mezzanine Level With A" fills the 22 exactly, and "3
        // 标准层" needs only 8 and stays whole.
        if (HasClass(g, "floor")) names.push_back(g.find_child_by_attribute("text", "class", "name").child_value());
    }
    for (pugi::xml_node t : svg.children("text")) {
        if (HasClass(t, "title")) title.push_back(t.child_value());
    }
    // 24 columns for the name and kind: 22 and the ellipsis.
    EXPECT_EQ(names, (std::vector<std::string>{"2第二层名称非常非常长…", "Mezzanine Level With A…", "3 标准层"}));
    ASSERT_EQ(title.size(), 2u);
    const std::string whole = kLongName + kLongName;
    EXPECT_EQ(whole.rfind(title[0], 0), 0u) << title[0];
    // The ellipsis is three bytes in UTF-8. The second line must be longer than that, or the
    // substr calls below would start before the string or leave nothing to look for.
    ASSERT_GT(title[1].size(), 3u);
    EXPECT_EQ(title[1].substr(title[1].size() - 3), "…");
    const std::string rest = title[1].substr(0, title[1].size() - 3);
    // Looks from the end of the first line on, so the second must continue the title and not
    // repeat it. It need not begin at once: a space dropped at the break is allowed.
    EXPECT_NE(whole.find(rest, title[0].size()), std::string::npos) << title[1];
}

// Chinese labels unless English is asked for; the floors' own names and kinds stay as they are.
TEST(Draw, LabelsInTheLanguageAskedFor) {
    vorntest::TempDir dir;
    ASSERT_EQ(RunVornproj({"draw", kSample, dir.file("default.svg")}).status, 0);
    ASSERT_EQ(RunVornproj({"draw", kSample, dir.file("zh.svg"), "--lang", "zh"}).status, 0);
    // Gives the option in its other form, joined by "=", and before the operands, so both
    // spellings and positions are covered.
    ASSERT_EQ(RunVornproj({"draw", "--lang=en", kSample, dir.file("en.svg")}).status, 0);
    const std::string zh = vorntest::ReadFile(dir.file("zh.svg")), en = vorntest::ReadFile(dir.file("en.svg"));
    EXPECT_EQ(vorntest::ReadFile(dir.file("default.svg")), zh);
    for (const char* word : {"xml:lang=\"zh-CN\"", "8 层", "层高 4500，标高 0", "室外设计地坪 -450", "自然地坪 -750"}) {
        EXPECT_NE(zh.find(word), std::string::npos) << word;
    }
    for (const char* word : {"xml:lang=\"en\"", "8 floors", "height 4500, level 0", "outdoor design ground level -450",
                             "natural ground level -750", ">1 首层</text>"}) {
        EXPECT_NE(en.find(word), std::string::npos) << word;
    }
    // The spaces in these words matter: "height " with its space is not found in an SVG attribute
    // such as height="20", which the Chinese picture has as well.
    for (const char* word : {"height ", "level ", " floors"}) EXPECT_EQ(zh.find(word), std::string::npos) << word;
}

TEST(Draw, RendersWithRsvg) {
    // The renderer is an optional tool, so the test is skipped where the shell does not find it.
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
    vorntest::TempDir dir;
    ASSERT_EQ(RunVornproj({"draw", kSample, dir.file("b.svg")}).status, 0);
    std::string command = "rsvg-convert '" + dir.file("b.svg") + "' -o '" + dir.file("b.png") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The first eight bytes are the PNG signature, which shows that an image was really written
    // and not merely that the command succeeded.
    EXPECT_EQ(vorntest::ReadFile(dir.file("b.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// "-" is standard output, and then nothing but the picture goes there.
TEST(Draw, ToStandardOutput) {
    vorntest::TempDir dir;
    ASSERT_EQ(RunVornproj({"draw", kSample, dir.file("b.svg")}).status, 0);
    vorntest::ProgramResult r = RunVornproj({"draw", kSample, "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Comparing the whole output byte for byte also shows that no message of the program is mixed
    // into it.
    EXPECT_EQ(r.out, vorntest::ReadFile(dir.file("b.svg")));
}

TEST(Draw, BadInputWritesNothing) {
    vorntest::TempDir dir;
    const struct {
        std::vector<std::string> args;
        // 10 is for a document that cannot be opened, 1 for a picture that cannot be written, and
        // 2 for a wrong command line.
        int status;
        const char* error;
    } cases[] = {
        {{"draw", dir.file("missing.xml"), dir.file("b.svg")}, 10, "not opened (0): the file does not exist"},
        {{"draw", kSample, dir.file("no/such/folder/b.svg")}, 1, "b.svg: cannot write: "},
        {{"draw", kSample, kSample}, 2, "OUT is FILE itself"},
        {{"draw", kSample}, 2, "draw needs FILE OUT.svg"},
        {{"draw", kSample, dir.file("b.svg"), "--lang", "fr"}, 2, "--lang needs zh or en, not 'fr'"},
    };
    // One case names the sample as its own output, so its contents are kept here and compared
    // after the loop to show that it was not overwritten.
    const std::string before = vorntest::ReadFile(kSample);
    for (const auto& c : cases) {
        vorntest::ProgramResult r = RunVornproj(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // Tested after every case in the same folder, so a file left by one case would fail that
        // case and those after it.
        EXPECT_FALSE(vorntest::FileExists(dir.file("b.svg")));
    }
    EXPECT_EQ(vorntest::ReadFile(kSample), before);
}

}  // namespace
