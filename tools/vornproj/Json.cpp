/*
 * Builds JSON text in one growing string and formats the numbers that go into it. Value calls
 * first run BeforeValue, which uses a stack of open brackets to place commas and line breaks;
 * inside an object Key has already done so. The writer relies on its callers to pair every Begin
 * with its End and to call Key before each value of an object.
 */
#include "Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Utf8.h"

namespace vornproj {

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

void EscapeInto(std::string& out, const std::string& utf8) {
    const std::string text = RepairUtf8(utf8);
    out += '"';
    for (char c : text) {
        // Plain char may be signed: a UTF-8 byte such as 0xE5 would then be negative, pass the <
        // 0x20 test and be escaped instead of copied.
        unsigned char b = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (b < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", b);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

bool IsJsonNumber(const std::string& t) {
    size_t i = 0;
    const size_t n = t.size();
    if (i < n && t[i] == '-') ++i;
    if (i >= n) return false;
    // A leading zero stands alone: for "012" the scan stops at the 1 and the final i == n rejects
    // the text.
    if (t[i] == '0') {
        ++i;
    } else if (Digit(t[i])) {
        while (i < n && Digit(t[i])) ++i;
    } else {
        return false;
    }
    if (i < n && t[i] == '.') {
        ++i;
        if (i >= n || !Digit(t[i])) return false;
        while (i < n && Digit(t[i])) ++i;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (i >= n || !Digit(t[i])) return false;
        while (i < n && Digit(t[i])) ++i;
    }
    return i == n;
}

// std::to_chars and std::from_chars never consult the locale: the point stays "." whatever it is.
std::string ShortestDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    int precision = 1;
    std::to_chars_result r{};
    // Stops at the first precision whose text reads back equal; if 16 digits are not enough,
    // precision leaves the loop as 17, which suffices for any double. For -450 one digit fails and
    // two give "-4.5e+02".
    for (; precision < 17; ++precision) {
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision);
        double back = 0;
        std::from_chars(buf, r.ptr, back);
        if (back == d) break;
    }
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision);
    std::string text(buf, r.ptr);
    // "%g" turns to exponent form once the exponent reaches the precision (-450 as "-4.5e+02"); write
    // such numbers out in full while that stays short.
    const size_t e = text.find('e');
    if (e != std::string::npos) {
        int exponent = std::atoi(text.c_str() + e + 1);
        // For -450 the exponent is 2 and the precision 2, so 2 - 1 - 2 is clamped to 0 decimals,
        // giving "-450". 1e+16 and 1e-05 keep their exponent.
        if (exponent >= 0 && exponent < 16) {
            r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, std::max(0, precision - 1 - exponent));
            text.assign(buf, r.ptr);
        }
    }
    return text;
}

void JsonWriter::Newline(size_t depth) {
    m_out += '\n';
    m_out.append(depth * 2, ' ');
}

void JsonWriter::BeforeValue() {
    if (m_stack.empty()) return;
    Level& top = m_stack.back();
    if (top.object) {
        // The key has already placed the value.
        m_afterKey = false;
        return;
    }
    if (top.count > 0) m_out += ',';
    Newline(m_stack.size());
    ++top.count;
}

// Needs an open object, because it reads the top of the stack. The pair is counted here, not in
// BeforeValue.
void JsonWriter::Key(const std::string& key) {
    Level& top = m_stack.back();
    if (top.count > 0) m_out += ',';
    Newline(m_stack.size());
    ++top.count;
    EscapeInto(m_out, key);
    m_out += ": ";
    m_afterKey = true;
}

void JsonWriter::Open(char bracket, bool object) {
    // Must precede the push, so that the bracket is placed as a value of the enclosing level.
    BeforeValue();
    m_out += bracket;
    m_stack.push_back(Level{object, 0});
}

void JsonWriter::Close(char bracket) {
    // Read before the pop discards it. An empty container closes on the same line, as "{}";
    // otherwise the bracket is indented to the parent's depth.
    bool empty = m_stack.back().count == 0;
    m_stack.pop_back();
    if (!empty) Newline(m_stack.size());
    m_out += bracket;
    if (m_stack.empty()) m_out += '\n';
}

void JsonWriter::BeginObject() { Open('{', true); }
void JsonWriter::EndObject() { Close('}'); }
void JsonWriter::BeginArray() { Open('[', false); }
void JsonWriter::EndArray() { Close(']'); }

void JsonWriter::String(const std::string& utf8) {
    BeforeValue();
    EscapeInto(m_out, utf8);
}

void JsonWriter::NumberText(const std::string& text) {
    BeforeValue();
    m_out += IsJsonNumber(text) ? text : std::string("null");
}

void JsonWriter::Number(double d) {
    BeforeValue();
    m_out += std::isfinite(d) ? ShortestDouble(d) : std::string("null");
}

void JsonWriter::Int(long long n) {
    BeforeValue();
    m_out += std::to_string(n);
}

void JsonWriter::Null() {
    BeforeValue();
    m_out += "null";
}

}  // namespace vornproj
