#include "system_name.h"

#include <windows.h>

namespace zorva {
namespace {

// A text value of the key that names the running Windows; empty when it cannot be read.
std::string currentVersionText(const wchar_t* valueName) {
    wchar_t value[128] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                     valueName, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return {};
    char text[256] = {};
    if (WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof text, nullptr, nullptr) == 0)
        return {};
    return text;
}

} // namespace

std::string systemName() {
    std::string name = currentVersionText(L"ProductName");
    if (name.empty())
        name = "Windows";
    const std::string build = currentVersionText(L"CurrentBuildNumber");
    if (!build.empty())
        name += " build " + build;
    return name;
}

} // namespace zorva
