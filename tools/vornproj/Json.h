// A small JSON writer: UTF-8, two-space indentation, keys in the order they are written.
#pragma once

#include <string>
#include <vector>

namespace vornproj {

// True when text is a number in JSON's grammar ("-0.45", "1e+06"; not "inf", "nan", "+1", ".5").
bool IsJsonNumber(const std::string& text);

// The shortest decimal text that reads back as exactly d ("-450", "0.1"); "inf"/"nan" when not finite.
std::string ShortestDouble(double d);

class JsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // Inside an object: the key of the value that follows.
    void Key(const std::string& key);

    void String(const std::string& utf8);  // ill-formed UTF-8 bytes are written as U+FFFD
    // A number given as text, as the library writes numbers; null when it is not a JSON number.
    void NumberText(const std::string& text);
    void Number(double d);  // null when not finite
    void Int(long long n);
    void Null();

    // The document so far, ending with a line break once the outermost value is closed.
    const std::string& str() const { return m_out; }

private:
    struct Level {
        bool object;
        int count;
    };
    void BeforeValue();
    void Open(char bracket, bool object);
    void Close(char bracket);
    void Newline(size_t depth);

    std::string m_out;
    std::vector<Level> m_stack;
    bool m_afterKey = false;
};

}  // namespace vornproj
