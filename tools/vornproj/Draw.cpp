// vornproj draw FILE OUT.svg: a section through the building as an SVG picture. Each floor is a band from
// its level up by its height times its storey count (the floor table's values are millimetres); the two
// ground levels are lines; a scale in metres runs down the left.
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
constexpr double kWidth = 900;
constexpr double kTop = 60;           // below the title
constexpr double kBottom = 40;
constexpr double kDrawingHeight = 560;  // the building's whole range of elevations
constexpr double kMaxPixelsPerMetre = 80;
constexpr double kAxisX = 80;
constexpr double kBandLeft = 110;
constexpr double kBandWidth = 280;
constexpr double kLabelX = kBandLeft + kBandWidth + 12;
constexpr double kMinTickSpacing = 28;
constexpr double kLineHeight = 14;     // of a label
constexpr double kThinNameWidth = 110;  // a name beside a thin band, before its facts

std::string Fixed(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Text content or an attribute value: XML's special characters escaped, control characters written
// out, so any name from a document gives a well-formed picture.
std::string Escaped(const std::string& utf8) {
    std::string out;
    for (char c : OneLine(RepairUtf8(utf8))) {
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

struct Band {
    const Floor* floor;
    double bottom, top;  // metres
    bool basement;
};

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

// The SVG, or "" with the reason when the floors span no range that can be drawn.
std::string Picture(const ProjectSnapshot& s, std::string& error) {
    const double outdoor = s.outLevel / 1000, natural = s.naturalLevel / 1000;
    std::vector<Band> bands;
    double lo = std::min({0.0, outdoor, natural}), hi = std::max({0.0, outdoor, natural});
    for (const Floor& f : s.floors) {
        double level = std::atof(f[5].c_str()) / 1000;
        double span = std::atof(f[2].c_str()) * std::atoi(f[4].c_str()) / 1000;
        double top = level + span;
        Band b{&f, std::min(level, top), std::max(level, top), level < 0};
        lo = std::min(lo, b.bottom);
        hi = std::max(hi, b.top);
        bands.push_back(b);
    }
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi - lo > 1e6) {
        error = "the floors span no range that can be drawn (more than 1000 km)";
        return "";
    }
    if (hi - lo < 1) hi = lo + 1;
    const double scale = std::min(kMaxPixelsPerMetre, kDrawingHeight / (hi - lo));
    const double height = kTop + (hi - lo) * scale + kBottom;
    auto y = [&](double metres) { return kTop + (hi - metres) * scale; };

    std::string svg;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Fixed(kWidth) + "\" height=\"" + Fixed(height) +
           "\" viewBox=\"0 0 " + Fixed(kWidth) + " " + Fixed(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<text class=\"title\" x=\"20\" y=\"24\" font-size=\"16\" font-weight=\"bold\">" + Escaped(s.name) +
           "</text>\n";
    svg += "<text x=\"20\" y=\"44\" fill=\"#555555\">" + std::to_string(s.floors.size()) +
           (s.floors.size() == 1 ? " floor" : " floors") + "; heights and levels in mm, scale in m</text>\n";

    // The scale: a tick at every step, labelled in metres.
    const double step = TickStep(scale);
    svg += "<line class=\"axis\" x1=\"" + Fixed(kAxisX) + "\" y1=\"" + Fixed(y(hi)) + "\" x2=\"" + Fixed(kAxisX) +
           "\" y2=\"" + Fixed(y(lo)) + "\" stroke=\"#333333\"/>\n";
    for (double m = std::ceil(lo / step) * step; m <= hi + 1e-9; m += step) {
        svg += "<g class=\"tick\"><line x1=\"" + Fixed(kAxisX - 6) + "\" y1=\"" + Fixed(y(m)) + "\" x2=\"" +
               Fixed(kAxisX) + "\" y2=\"" + Fixed(y(m)) + "\" stroke=\"#333333\"/><text x=\"" + Fixed(kAxisX - 10) +
               "\" y=\"" + Fixed(y(m) + 4) + "\" text-anchor=\"end\">" + MetresText(m) + "</text></g>\n";
    }

    // Labels stand at the middle of their band, moved down where they would run into the one above; a
    // band too thin for its name carries it beside it, with the facts.
    std::vector<size_t> byHeight(bands.size());
    for (size_t i = 0; i < bands.size(); ++i) byHeight[i] = i;
    std::stable_sort(byHeight.begin(), byHeight.end(), [&](size_t a, size_t b) { return bands[a].top > bands[b].top; });
    std::vector<double> labelY(bands.size());
    double previous = -1e300;
    for (size_t i : byHeight) {
        labelY[i] = std::max((y(bands[i].top) + y(bands[i].bottom)) / 2 + 4, previous + kLineHeight);
        previous = labelY[i];
    }
    for (size_t i = 0; i < bands.size(); ++i) {
        const Band& b = bands[i];
        const Floor& f = *b.floor;
        double top = y(b.top), bottom = y(b.bottom), middle = (top + bottom) / 2;
        bool thin = bottom - top < kLineHeight;
        std::string kind = b.basement ? "floor basement" : "floor";
        svg += "<g class=\"" + kind + "\"><rect x=\"" + Fixed(kBandLeft) + "\" y=\"" + Fixed(top) + "\" width=\"" +
               Fixed(kBandWidth) + "\" height=\"" + Fixed(bottom - top) + "\" fill=\"" +
               (b.basement ? "#b8c7d9" : "#f2d8a7") + "\" stroke=\"#444444\"/>";
        if (std::fabs(labelY[i] - 4 - middle) > 0.5) {
            svg += "<line x1=\"" + Fixed(kBandLeft + kBandWidth) + "\" y1=\"" + Fixed(middle) + "\" x2=\"" +
                   Fixed(kLabelX - 2) + "\" y2=\"" + Fixed(labelY[i] - 4) + "\" stroke=\"#999999\"/>";
        }
        double nameX = thin ? kLabelX : kBandLeft + 8;
        double nameY = thin ? labelY[i] : middle + 4;
        svg += "<text class=\"name\" x=\"" + Fixed(nameX) + "\" y=\"" + Fixed(nameY) + "\" font-weight=\"bold\">" +
               Escaped(f[1]) + " " + Escaped(f[3]) + "</text>";
        std::string count = std::atoi(f[4].c_str()) == 1 ? std::string() : " × " + Escaped(f[4]);
        svg += "<text class=\"facts\" x=\"" + Fixed(thin ? kLabelX + kThinNameWidth : kLabelX) + "\" y=\"" +
               Fixed(labelY[i]) + "\">height " + Escaped(f[2]) + count + ", level " + Escaped(f[5]) + "</text></g>\n";
    }

    // The ground levels across the building; the upper one labelled above its line, the lower below.
    struct Ground {
        const char* kind;
        const char* title;
        double metres, mm;
        const char* colour;
        bool upper;
    };
    const Ground grounds[] = {
        {"outdoor", "outdoor design ground level", outdoor, s.outLevel, "#8a5a00", outdoor >= natural},
        {"natural", "natural ground level", natural, s.naturalLevel, "#2e7d32", natural > outdoor}};
    for (const Ground& g : grounds) {
        const bool upper = g.upper;
        double at = y(g.metres);
        svg += "<g class=\"ground " + std::string(g.kind) + "\"><line x1=\"" + Fixed(kAxisX) + "\" y1=\"" + Fixed(at) +
               "\" x2=\"" + Fixed(kWidth - 10) + "\" y2=\"" + Fixed(at) + "\" stroke=\"" + g.colour +
               "\" stroke-width=\"1.5\" stroke-dasharray=\"8 4\"/><text x=\"" + Fixed(kWidth - 10) + "\" y=\"" +
               Fixed(upper ? at - 4 : at + 13) + "\" text-anchor=\"end\" fill=\"" + g.colour + "\">" + g.title + " " +
               ShortestDouble(g.mm) + "</text></g>\n";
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
    DocumentLook look;
    int result = Open(file, false, look);
    if (result != 1) return StatusOf(result);
    std::string error;
    const ProjectSnapshot project = TakeSnapshot();
    std::string svg = Picture(project, error);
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
