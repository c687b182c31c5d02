// A locale whose decimal separator is a comma, made the process's LC_NUMERIC for a test: the locale a
// host may set, under which the C library writes 2.85 as "2,85" and reads "2.85" as 2.
#pragma once

#include <string>

namespace vorntest {

// While it lives, LC_NUMERIC is de_DE.UTF-8: installed on the system, or else compiled with localedef
// into a folder of the test's own and found through LOCPATH. The previous locale comes back after.
class CommaNumericLocale {
public:
    CommaNumericLocale();
    ~CommaNumericLocale();
    CommaNumericLocale(const CommaNumericLocale&) = delete;
    CommaNumericLocale& operator=(const CommaNumericLocale&) = delete;

    // False when no such locale could be had; why() then says why (the test skips with it).
    bool ok() const { return m_ok; }
    const std::string& why() const { return m_why; }

private:
    bool m_ok = false;
    std::string m_why;
    std::string m_previous;
    std::string m_folder;  // the compiled locale's folder, removed after
};

}  // namespace vorntest
