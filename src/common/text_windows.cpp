// Windows: narrow text is in the active code page (UTF-8 where that is the process's
// code page), paths are wide. Conversions refuse characters they cannot carry.
#include "common.h"

#include <windows.h>

namespace zorva {
namespace {

Failure conversionFailure(DWORD error) {
    return Failure(std::system_category().message(static_cast<int>(error)));
}

} // namespace

fs::path pathFromNarrow(const std::string& text) {
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    const int wideLength =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wideLength == 0)
        throw conversionFailure(GetLastError());
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), wideLength);
    return fs::path(wide);
}

std::string narrowFromPath(const fs::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty())
        return {};
    const int length = static_cast<int>(wide.size());
    // UTF-8 has no default character and takes its strictness flag only when named as
    // UTF-8; other code pages report a character they had to replace.
    const UINT codePage = GetACP() == CP_UTF8 ? CP_UTF8 : CP_ACP;
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
    const int narrowLength = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0,
                                                 nullptr, usedDefaultOut);
    if (narrowLength == 0)
        throw conversionFailure(GetLastError());
    if (usedDefault)
        throw conversionFailure(ERROR_NO_UNICODE_TRANSLATION);
    std::string narrow(static_cast<size_t>(narrowLength), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), length, narrow.data(), narrowLength, nullptr,
                        nullptr);
    return narrow;
}

// Both separators are native on Windows.
fs::path pathFromPublishedName(const std::string& name) { return pathFromNarrow(name); }

// The narrow form stays the active code page.
void prepareNarrowTextConversions() {}

} // namespace zorva
