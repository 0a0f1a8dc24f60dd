/*
 * Adapts the portable UTF-8 and UTF-16 conversions to wchar_t strings and uses them to word system
 * errors.
 */
#include <windows.h>

#include "platform/text_encoding.h"
#include "platform/text_windows.h"

namespace platform {

// wchar_t is UTF-16 on Windows, so the portable conversions serve.
std::wstring WideText(std::string_view Utf8) {
    const std::u16string text = Utf8ToUtf16(Utf8);
    return {text.begin(), text.end()};
}

std::string Utf8Text(std::wstring_view Wide) {
    return Utf16ToUtf8({reinterpret_cast<const char16_t*>(Wide.data()), Wide.size()});
}

std::string SystemErrorText(std::uint32_t Code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores the address of its own buffer through the cast
    // pointer, and LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1 alone,
    // as no arguments are passed.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, Code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer, length);
    if (buffer != nullptr)
        ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    const std::string code = "(error " + std::to_string(Code) + ")";
    // A code without a system text gives just "(error 12345)".
    return text.empty() ? code : Utf8Text(text) + " " + code;
}

}  // namespace platform
