// vornproj draw FILE OUT.svg: a section through the building as an SVG picture. Each floor is a band from
// its level up by its height times its storey count (the floor table's values are millimetres); the two
// ground levels are lines; a scale in metres runs down the left. Every floor and ground level has one
// label line in a column to the right, joined to its band by a leader line: the labels keep the bands'
// order, stand as near their bands as the others allow and never overlap, and the picture grows to hold
// them all. Text is cut to its column by display width (wide characters count two) with an ellipsis.
#include <VornProjData.h>
#include <winapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "Files.h"
#include "Json.h"
#include "ProjectSession.h"
#include "Utf8.h"

namespace vornproj {

namespace {

// The picture's frame, in pixels.
constexpr double kWidth = 1080;
constexpr double kMargin = 20;
constexpr double kMinDrawingHeight = 560;  // the building's whole range of elevations, at least
constexpr double kMaxPixelsPerMetre = 80;
constexpr double kAxisX = 80;
constexpr double kBandLeft = 110;
constexpr double kBandRight = 310;
constexpr double kElbowX = kBandRight + 10;  // where the leader lines leave the bands' level
constexpr double kLabelX = 350;
constexpr double kNameColumns = 24;     // of the name and kind, in bold
constexpr double kColumnGap = 12;
constexpr double kMinTickSpacing = 28;

// Text: a label line is kLineHeight apart from the next; its glyphs lie from kAscent above the
// baseline to kDescent below. A column of display width takes kColumnEm of the font size (kBoldColumnEm
// in bold): generous for Latin letters and digits, and wide characters (two columns) take less than their
// two columns.
constexpr double kFontSize = 12;
constexpr double kTitleSize = 16;
constexpr double kLineHeight = 14;
constexpr double kAscent = 11;
constexpr double kDescent = 3;
constexpr double kColumnEm = 0.64;
constexpr double kBoldColumnEm = 0.72;
constexpr const char* kEllipsis = "\xE2\x80\xA6";  // drawn about as wide as a wide character
constexpr int kEllipsisColumns = 2;

enum class Language { kChinese, kEnglish };

struct Words {
    const char* xmlLang;
    const char* floorsOne;   // "%s" the count
    const char* floorsMany;
    const char* facts;       // "%s" height, count (" × N" or ""), level
    const char* zeroHeight;
    const char* negativeHeight;
    const char* overlaps;    // "%s" the other floor's name
    const char* noteSeparator;  // between the facts and what is wrong
    const char* listSeparator;  // between two things wrong
    const char* outdoor;
    const char* natural;
};

const Words kChinese = {"zh-CN",
                        "%s 层；层高和标高以毫米计，标尺以米计",
                        "%s 层；层高和标高以毫米计，标尺以米计",
                        "层高 %s%s，标高 %s",
                        "高度为零",
                        "高度为负",
                        "与 %s 层重叠",
                        "；",
                        "，",
                        "室外设计地坪",
                        "自然地坪"};
const Words kEnglish = {"en",
                        "%s floor; heights and levels in mm, scale in m",
                        "%s floors; heights and levels in mm, scale in m",
                        "height %s%s, level %s",
                        "zero height",
                        "negative height",
                        "overlaps floor %s",
                        "; ",
                        ", ",
                        "outdoor design ground level",
                        "natural ground level"};

std::string Fixed(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// The words with their "%s" filled in order; they hold no other conversion.
std::string Fill(const char* pattern, const std::string& a, const std::string& b = "", const std::string& c = "") {
    std::string out;
    const std::string* args[] = {&a, &b, &c};
    int next = 0;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && next < 3) {
            out += *args[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Text from a document as one line of valid UTF-8: control characters written out.
std::string Plain(const std::string& utf8) { return OneLine(RepairUtf8(utf8)); }

// Text content or an attribute value: XML's special characters escaped. REQUIRES: Plain text.
std::string Xml(const std::string& plain) {
    std::string out;
    for (char c : plain) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

size_t CharLength(const std::string& s, size_t i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return std::min(n, s.size() - i);
}

double ColumnWidth(double fontSize, bool bold) { return fontSize * (bold ? kBoldColumnEm : kColumnEm); }

// The width the text is given on the picture. REQUIRES: Plain text.
double TextWidth(const std::string& plain, double fontSize, bool bold) {
    int columns = DisplayWidth(plain);
    for (size_t at = plain.find(kEllipsis); at != std::string::npos; at = plain.find(kEllipsis, at + 1)) {
        columns += kEllipsisColumns - 1;
    }
    return columns * ColumnWidth(fontSize, bold);
}

// The longest start of the text within the columns, cut on a character boundary; rest gets what is left.
std::string TakeColumns(const std::string& plain, int columns, std::string* rest = nullptr) {
    size_t end = 0;
    int used = 0;
    while (end < plain.size()) {
        size_t n = CharLength(plain, end);
        int w = DisplayWidth(plain.substr(end, n));
        if (used + w > columns) break;
        used += w;
        end += n;
    }
    if (rest) *rest = plain.substr(end);
    return plain.substr(0, end);
}

// The text, or as much of it as fits in width followed by an ellipsis. REQUIRES: Plain text.
std::string Fit(const std::string& plain, double width, double fontSize, bool bold) {
    if (TextWidth(plain, fontSize, bold) <= width) return plain;
    int columns = static_cast<int>(std::floor(width / ColumnWidth(fontSize, bold))) - kEllipsisColumns;
    if (columns < 0) return "";
    return TakeColumns(plain, columns) + kEllipsis;
}

// The title on at most two lines of width: broken at the last blank of the first line when there is
// one in its second half, the second line cut with an ellipsis.
std::vector<std::string> TitleLines(const std::string& plain, double width) {
    if (TextWidth(plain, kTitleSize, true) <= width) return {plain};
    std::string rest;
    std::string first = TakeColumns(plain, static_cast<int>(std::floor(width / ColumnWidth(kTitleSize, true))), &rest);
    size_t blank = first.rfind(' ');
    if (blank != std::string::npos && blank > first.size() / 2) {
        rest = first.substr(blank + 1) + rest;
        first.erase(blank);
    }
    size_t lead = rest.find_first_not_of(' ');
    rest = lead == std::string::npos ? std::string() : rest.substr(lead);
    if (rest.empty()) return {first};
    return {first, Fit(rest, width, kTitleSize, true)};
}

struct Band {
    const Floor* floor;
    double bottom, top;  // metres
    bool basement, zero, negative;
    int overlaps = -1;   // a floor this one shares part of its range with, or -1
};

// Marks every band that shares more than half a millimetre of its range with another: in the order of
// their bottoms, a band overlaps the one that reaches highest among those before it when that one reaches
// above its bottom. Bands of no height overlap nothing.
void MarkOverlaps(std::vector<Band>& bands) {
    constexpr double kTolerance = 0.0005;
    std::vector<size_t> order;
    for (size_t i = 0; i < bands.size(); ++i) {
        if (bands[i].top - bands[i].bottom > kTolerance) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return bands[a].bottom < bands[b].bottom; });
    long highest = -1;
    for (size_t i : order) {
        if (highest >= 0 && bands[static_cast<size_t>(highest)].top - bands[i].bottom > kTolerance) {
            Band& other = bands[static_cast<size_t>(highest)];
            bands[i].overlaps = static_cast<int>(highest);
            if (other.overlaps < 0) other.overlaps = static_cast<int>(i);
        }
        if (highest < 0 || bands[i].top > bands[static_cast<size_t>(highest)].top) highest = static_cast<long>(i);
    }
}

// Label centres for wanted centres given in order from the top: at least kLineHeight apart, in the same
// order, within [from, to], and as near the wanted ones as that allows (least squares). Shifting label k
// up by k line heights turns the spacing into a non-decreasing sequence: pooling adjacent violators gives
// the nearest such sequence, and clamping it keeps it in bounds. REQUIRES: to - from >= (n - 1) line heights.
std::vector<double> PlaceLabels(const std::vector<double>& wanted, double from, double to) {
    struct Block {
        double sum;
        size_t count;
        double mean() const { return sum / static_cast<double>(count); }
    };
    std::vector<Block> blocks;
    for (size_t k = 0; k < wanted.size(); ++k) {
        blocks.push_back({wanted[k] - static_cast<double>(k) * kLineHeight, 1});
        while (blocks.size() > 1 && blocks[blocks.size() - 2].mean() > blocks.back().mean()) {
            Block last = blocks.back();
            blocks.pop_back();
            blocks.back().sum += last.sum;
            blocks.back().count += last.count;
        }
    }
    const double last = wanted.empty() ? from : to - static_cast<double>(wanted.size() - 1) * kLineHeight;
    std::vector<double> placed;
    placed.reserve(wanted.size());
    for (const Block& b : blocks) {
        double z = std::clamp(b.mean(), from, std::max(from, last));
        for (size_t j = 0; j < b.count; ++j) placed.push_back(z + static_cast<double>(placed.size()) * kLineHeight);
    }
    return placed;
}

// The step of the scale: 1, 2 or 5 times a power of ten, the smallest that keeps ticks apart.
double TickStep(double pixelsPerMetre) {
    double want = kMinTickSpacing / pixelsPerMetre;
    double power = std::pow(10.0, std::floor(std::log10(want)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= want) return m * power;
    }
    return 10 * power;
}

std::string MetresText(double m) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g m", std::fabs(m) < 1e-9 ? 0.0 : m);
    return buf;
}

std::string TextElement(const std::string& cls, double x, double baseline, const std::string& plain,
                        const std::string& more = "") {
    return "<text class=\"" + cls + "\" x=\"" + Fixed(x) + "\" y=\"" + Fixed(baseline) + "\"" + more + ">" +
           Xml(plain) + "</text>";
}

// The leader line from the elbow beside a band (or a ground line) to the middle of its label line.
std::string Leader(double fromY, double toY, const char* colour) {
    return "<polyline class=\"leader\" points=\"" + Fixed(kElbowX) + "," + Fixed(fromY) + " " + Fixed(kLabelX - 6) +
           "," + Fixed(toY) + "\" fill=\"none\" stroke=\"" + colour + "\"/>";
}

// The SVG, or "" with the reason when the floors span no range that can be drawn.
std::string Picture(const ProjectSnapshot& s, Language language, std::string& error) {
    const Words& words = language == Language::kChinese ? kChinese : kEnglish;
    const double outdoor = s.outLevel / 1000, natural = s.naturalLevel / 1000;
    std::vector<Band> bands;
    double lo = std::min({0.0, outdoor, natural}), hi = std::max({0.0, outdoor, natural});
    bool finite = std::isfinite(lo) && std::isfinite(hi);
    for (const Floor& f : s.floors) {
        double level = std::atof(f[5].c_str()) / 1000;
        double span = std::atof(f[2].c_str()) * std::atoi(f[4].c_str()) / 1000;
        double top = level + span;
        Band b{&f, std::min(level, top), std::max(level, top), level < 0, span == 0, span < 0};
        finite = finite && std::isfinite(b.bottom) && std::isfinite(b.top);
        lo = std::min(lo, b.bottom);
        hi = std::max(hi, b.top);
        bands.push_back(b);
    }
    if (!finite || hi - lo > 1e6) {
        error = "the floors span no range that can be drawn (more than 1000 km)";
        return "";
    }
    MarkOverlaps(bands);
    if (hi - lo < 1) hi = lo + 1;

    // The title and the line under it; the drawing starts below them.
    const std::vector<std::string> title = TitleLines(Plain(s.name), kWidth - 2 * kMargin);
    const double subtitleY = 24 + 20 * static_cast<double>(title.size());
    const double top = subtitleY + 16;

    // One label line for every floor and both ground levels: the drawing is tall enough for all of them
    // to stand beside their bands, with a quarter of a line to spare, where the floors are evenly high; the
    // labels' column may run on below it (many floors at one level).
    const size_t labelCount = bands.size() + 2;
    const double wantHeight = std::max(kMinDrawingHeight, static_cast<double>(labelCount) * kLineHeight * 1.25);
    const double scale = std::min(kMaxPixelsPerMetre, wantHeight / (hi - lo));
    const double bottom = top + (hi - lo) * scale;
    const double labelsTo = std::max(bottom, top + static_cast<double>(labelCount - 1) * kLineHeight);
    const double height = labelsTo + kDescent + 4 + kMargin;
    auto y = [&](double metres) { return top + (hi - metres) * scale; };

    std::string svg;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" xml:lang=\"" + std::string(words.xmlLang) + "\" width=\"" +
           Fixed(kWidth) + "\" height=\"" + Fixed(height) + "\" viewBox=\"0 0 " + Fixed(kWidth) + " " + Fixed(height) +
           "\" font-family=\"sans-serif\" font-size=\"" + Fixed(kFontSize) + "\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    for (size_t i = 0; i < title.size(); ++i) {
        svg += TextElement("title", kMargin, 24 + 20 * static_cast<double>(i), title[i],
                           " font-size=\"" + Fixed(kTitleSize) + "\" font-weight=\"bold\"") +
               "\n";
    }
    const std::string count = std::to_string(s.floors.size());
    svg += TextElement("subtitle", kMargin, subtitleY,
                       Fill(s.floors.size() == 1 ? words.floorsOne : words.floorsMany, count),
                       " fill=\"#555555\"") +
           "\n";

    // The scale: a tick at every step, labelled in metres.
    const double step = TickStep(scale);
    svg += "<line class=\"axis\" x1=\"" + Fixed(kAxisX) + "\" y1=\"" + Fixed(y(hi)) + "\" x2=\"" + Fixed(kAxisX) +
           "\" y2=\"" + Fixed(y(lo)) + "\" stroke=\"#333333\"/>\n";
    for (double m = std::ceil(lo / step) * step; m <= hi + 1e-9; m += step) {
        svg += "<g class=\"tick\"><line x1=\"" + Fixed(kAxisX - 6) + "\" y1=\"" + Fixed(y(m)) + "\" x2=\"" +
               Fixed(kAxisX) + "\" y2=\"" + Fixed(y(m)) + "\" stroke=\"#333333\"/>" +
               TextElement("scale", kAxisX - 10, y(m) + 4, MetresText(m), " text-anchor=\"end\"") + "</g>\n";
    }

    // Where every label stands: items in the order of their bands' middles from the top, the floors
    // first, then the ground levels.
    struct Item {
        double wanted;
        size_t band;  // bands.size() + 0 / 1: the outdoor / natural ground level
    };
    std::vector<Item> items;
    for (size_t i = 0; i < bands.size(); ++i) items.push_back({(y(bands[i].top) + y(bands[i].bottom)) / 2, i});
    items.push_back({y(outdoor), bands.size()});
    items.push_back({y(natural), bands.size() + 1});
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.wanted < b.wanted; });
    std::vector<double> wanted;
    for (const Item& it : items) wanted.push_back(it.wanted);
    const std::vector<double> placed = PlaceLabels(wanted, top, labelsTo);
    std::vector<double> labelAt(labelCount);
    for (size_t k = 0; k < items.size(); ++k) labelAt[items[k].band] = placed[k];

    // The floors: band, leader, name and kind, facts, and what is wrong with it.
    const double right = kWidth - kMargin;
    const double factsX = kLabelX + kNameColumns * ColumnWidth(kFontSize, true) + kColumnGap;
    for (size_t i = 0; i < bands.size(); ++i) {
        const Band& b = bands[i];
        const Floor& f = *b.floor;
        const double bandTop = y(b.top), bandBottom = y(b.bottom), middle = (bandTop + bandBottom) / 2;
        const double baseline = labelAt[i] + kAscent - (kAscent + kDescent) / 2;
        std::string kind = b.basement ? "floor basement" : "floor";
        std::string note;
        if (b.zero) {
            kind += " zero";
            note = words.zeroHeight;
        } else if (b.negative) {
            kind += " negative";
            note = words.negativeHeight;
        }
        if (b.overlaps >= 0) {
            kind += " overlap";
            std::string other = Fit(Plain((*bands[static_cast<size_t>(b.overlaps)].floor)[1]), 8 * ColumnWidth(kFontSize, false),
                                    kFontSize, false);
            note += (note.empty() ? "" : words.listSeparator) + Fill(words.overlaps, other);
        }
        const bool marked = b.zero || b.negative || b.overlaps >= 0;
        svg += "<g class=\"" + kind + "\"><rect x=\"" + Fixed(kBandLeft) + "\" y=\"" + Fixed(bandTop) + "\" width=\"" +
               Fixed(kBandRight - kBandLeft) + "\" height=\"" + Fixed(bandBottom - bandTop) + "\" fill=\"" +
               (b.negative ? "#f6d0cc" : b.basement ? "#b8c7d9" : "#f2d8a7") + "\"" +
               (b.overlaps >= 0 ? " fill-opacity=\"0.6\"" : "") + " stroke=\"" + (marked ? "#c62828" : "#444444") +
               "\"" + (b.negative ? " stroke-dasharray=\"4 2\"" : "") + "/>";
        if (b.zero) {
            svg += "<line class=\"mark\" x1=\"" + Fixed(kBandLeft) + "\" y1=\"" + Fixed(middle) + "\" x2=\"" +
                   Fixed(kBandRight) + "\" y2=\"" + Fixed(middle) + "\" stroke=\"#c62828\" stroke-width=\"2\"/>";
        }
        svg += "<line class=\"leader\" x1=\"" + Fixed(kBandRight) + "\" y1=\"" + Fixed(middle) + "\" x2=\"" +
               Fixed(kElbowX) + "\" y2=\"" + Fixed(middle) + "\" stroke=\"#999999\"/>" +
               Leader(middle, labelAt[i], "#999999");
        const std::string name = Plain(f[1]) + " " + Plain(f[3]);
        svg += TextElement("name", kLabelX, baseline,
                           Fit(name, kNameColumns * ColumnWidth(kFontSize, true), kFontSize, true),
                           " font-weight=\"bold\"");
        const std::string storeys = std::atoi(f[4].c_str()) == 1 ? std::string() : " × " + Plain(f[4]);
        const double factsWidth = right - factsX;
        const std::string facts = Fit(Fill(words.facts, Plain(f[2]), storeys, Plain(f[5])), factsWidth, kFontSize, false);
        const std::string noteText =
            note.empty() ? std::string()
                         : Fit(words.noteSeparator + note, factsWidth - TextWidth(facts, kFontSize, false), kFontSize, false);
        svg += "<text class=\"facts\" x=\"" + Fixed(factsX) + "\" y=\"" + Fixed(baseline) + "\">" + Xml(facts);
        if (!noteText.empty()) svg += "<tspan class=\"note\" fill=\"#c62828\">" + Xml(noteText) + "</tspan>";
        svg += "</text>";
        svg += "</g>\n";
    }

    // The ground levels: a line through the building and the scale, and a label line like the floors'.
    struct Ground {
        const char* kind;
        const char* title;
        double metres, mm;
        const char* colour;
    };
    const Ground grounds[] = {{"outdoor", words.outdoor, outdoor, s.outLevel, "#8a5a00"},
                              {"natural", words.natural, natural, s.naturalLevel, "#2e7d32"}};
    for (size_t g = 0; g < 2; ++g) {
        const Ground& ground = grounds[g];
        const double at = y(ground.metres), label = labelAt[bands.size() + g];
        svg += "<g class=\"ground " + std::string(ground.kind) + "\"><line x1=\"" + Fixed(kAxisX) + "\" y1=\"" +
               Fixed(at) + "\" x2=\"" + Fixed(kElbowX) + "\" y2=\"" + Fixed(at) + "\" stroke=\"" + ground.colour +
               "\" stroke-width=\"1.5\" stroke-dasharray=\"8 4\"/>" + Leader(at, label, ground.colour) +
               TextElement("level", kLabelX, label + kAscent - (kAscent + kDescent) / 2,
                           Fit(std::string(ground.title) + " " + ShortestDouble(ground.mm), right - kLabelX, kFontSize,
                               false),
                           std::string(" fill=\"") + ground.colour + "\"") +
               "</g>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace

int RunDraw(const Invocation& inv) {
    PathArg file, out;
    if (!ToPath(inv.positionals[0], file) || !ToPath(inv.positionals[1], out)) return kExitFailed;
    if (out.utf8 != "-" && !KeepsProjectFiles(file, out, false, "the picture needs a file of its own")) return kExitUsage;
    const std::string suffix = ".svg";
    if (out.utf8 != "-" && (out.utf8.size() < suffix.size() ||
                            out.utf8.compare(out.utf8.size() - suffix.size(), suffix.size(), suffix) != 0)) {
        PrintError(out.utf8 + ": draw writes SVG; name OUT with \".svg\" at its end, or \"-\" for standard output");
        return kExitUsage;
    }
    Language language = Language::kChinese;
    if (inv.Has("--lang")) {
        const std::string lang = inv.Value("--lang");
        if (lang == "en") {
            language = Language::kEnglish;
        } else if (lang != "zh") {
            PrintError("--lang needs zh or en, not '" + Plain(lang) + "'");
            return kExitUsage;
        }
    }
    DocumentLook look;
    int result = Open(file, false, look);
    if (result != 1) return StatusOf(result);
    std::string error;
    const ProjectSnapshot project = TakeSnapshot();
    std::string svg = Picture(project, language, error);
    if (svg.empty()) {
        PrintError(file.utf8 + ": " + error + "; nothing written");
        return kExitFailed;
    }
    if (!WriteOutputFile(NativePath(out.gbk.c_str()), svg, error)) {
        PrintError(out.utf8 + ": cannot write: " + error);
        return kExitFailed;
    }
    // Nothing more on standard output: the picture itself may have gone there ("-").
    return kExitOk;
}

}  // namespace vornproj
