/*
 * Switches LC_NUMERIC for the lifetime of an object, trying the installed locale first and a
 * freshly compiled one second. Both attempts must also pass a trial print, and when neither does,
 * a reason is kept instead of an exception thrown.
 */
#include "CommaLocale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vorntest {

namespace {

constexpr const char* kLocale = "de_DE.UTF-8";

// True when the current LC_NUMERIC writes a comma as decimal separator.
bool WritesComma() {
    char text[16];
    std::snprintf(text, sizeof text, "%g", 2.5);
    return std::strcmp(text, "2,5") == 0;
}

}  // namespace

CommaNumericLocale::CommaNumericLocale() {
    // Copied into a string at once, since a later setlocale may overwrite the returned buffer.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    m_previous = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_NUMERIC, kLocale) != nullptr && WritesComma()) {
        m_ok = true;
        return;
    }
    // Not installed: compile it into a folder of our own.
    char pattern[] = "/tmp/vornproj-locale-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        m_why = "no folder for a compiled locale";
        return;
    }
    m_folder = pattern;
    const std::string command = "localedef -c -i de_DE -f UTF-8 '" + m_folder + "/" + kLocale + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ::setenv("LOCPATH", m_folder.c_str(), 1);
    // LOCPATH has to be set by now, as the C library looks there when setlocale loads a locale.
    if (std::setlocale(LC_NUMERIC, kLocale) != nullptr && WritesComma()) {
        m_ok = true;
        return;
    }
    m_why = std::string(kLocale) + " is not installed and localedef could not make it (status " +
            std::to_string(status) + "; it needs the package locales)";
}

CommaNumericLocale::~CommaNumericLocale() {
    std::setlocale(LC_NUMERIC, m_previous.c_str());
    // An empty folder name means LOCPATH was not touched, so there is nothing to undo.
    if (!m_folder.empty()) {
        ::unsetenv("LOCPATH");
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
}

}  // namespace vorntest
