#include "session/device_path.h"

#include <cstdint>
#include <optional>

#include "platform/device_notice_paths.h"
#include "platform/text_encoding.h"

namespace workflow {

namespace {

// The device path is a wide-character text on Windows; the cut positions count its units.
constexpr std::size_t kSegmentLimit = 1026;

// `count` characters from the 1-based `position`; "" when the position is past the end or the
// count is not positive, and only what is there when the range runs past the end.
std::u16string Copy(const std::u16string& text, std::ptrdiff_t position, std::ptrdiff_t count) {
    if (position < 1)
        position = 1;
    if (count <= 0 || static_cast<std::size_t>(position) > text.size())
        return {};
    return text.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(count));
}

// 1-based position of the first `c`; 0 when there is none.
std::ptrdiff_t Pos(char16_t c, const std::u16string& text) {
    const std::size_t at = text.find(c);
    return at == std::u16string::npos ? 0 : static_cast<std::ptrdiff_t>(at) + 1;
}

}  // namespace

TDeviceIDTexts CutDeviceIDTexts(std::string_view InterfacePath) {
    const std::u16string path = platform::Utf8ToUtf16(InterfacePath);
    std::u16string segment =
        Copy(path, Pos(u'#', path) + 1, static_cast<std::ptrdiff_t>(kSegmentLimit));
    segment = Copy(segment, 1, Pos(u'#', segment) - 1);
    const std::ptrdiff_t ampersand = Pos(u'&', segment);
    return {platform::Utf16ToUtf8(Copy(segment, 5, ampersand - 5)),
            platform::Utf16ToUtf8(Copy(segment, 15, ampersand - 6))};
}

const TModelInfo* OwnDeviceModel(std::string_view sVID, std::string_view sPID) {
    const auto vendor = platform::ParseHexNumber(sVID);
    const auto product = platform::ParseHexNumber(sPID);
    if (!vendor || !product || *vendor > UINT16_MAX || *product > UINT16_MAX)
        return nullptr;
    return ModelByIDs(static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*product));
}

}  // namespace workflow
