/*
 * Turns what Linux tells about hidraw nodes into Windows-style interface paths and arrival or
 * removal notices. A raw kernel message is split into action, device path and properties; for an
 * "add" the code climbs the sysfs tree to the HID device, takes its ids and renders the path. That
 * path is kept under the node's device path, and a "remove" takes it out again without reading
 * sysfs. The listing of present nodes and the events must therefore spell a device path alike, as
 * "/devices/...". Input that does not parse gives std::nullopt or an empty string.
 */
#include "platform/device_notice_paths.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "platform/files.h"

namespace platform {

namespace {

// A sysfs attribute or uevent file; std::nullopt when it is not there.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path) {
    FileContents file;
    if (ReadWholeFile(path, file) || !file.Exists)
        return std::nullopt;
    // The text is a member of a local, which a plain return would copy; std::move hands its buffer
    // over.
    return std::move(file.Text);
}

// The first line with the key wins, and "KEY=" gives an empty value rather than std::nullopt.
// Asking for the "=" right after the key keeps "HID_ID" from matching a longer name that begins
// the same; the size test comes first so that the index is in range.
std::optional<std::string> UEventValue(const std::string& uevent, std::string_view key) {
    std::istringstream lines(uevent);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == '=')
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

// sysfs writes bInterfaceNumber as two hexadecimal digits and a line feed.
std::optional<int> InterfaceNumberAt(const std::filesystem::path& folder) {
    auto text = ReadSmallFile(folder / "bInterfaceNumber");
    if (!text)
        return std::nullopt;
    // ParseHexNumber refuses trailing characters, so the line feed has to go first: "01\n" becomes
    // "01" and then 1.
    while (!text->empty() && (text->back() == '\n' || text->back() == ' '))
        text->pop_back();
    auto number = ParseHexNumber(*text);
    if (!number || *number > 0xFF)
        return std::nullopt;
    return static_cast<int>(*number);
}

}  // namespace

std::optional<std::uint32_t> ParseHexNumber(std::string_view Text) {
    std::uint32_t value = 0;
    const char* end = Text.data() + Text.size();
    const auto [stop, error] = std::from_chars(Text.data(), end, value, 16);
    // The whole text must be used up: "1G" stops at the "G" and is refused, as is a value that
    // does not fit 32 bits, which from_chars reports as an error.
    if (Text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::string HidInterfacePath(std::uint16_t VendorID, std::uint16_t ProductID,
                             std::optional<int> InterfaceNumber, std::string_view Instance) {
    // The longest result, "VID_FFFF&PID_FFFF&MI_FF", takes 23 characters and the NUL, so 40 bytes
    // are enough; the mask on the interface number holds "MI_" to two digits.
    char ids[40];
    if (InterfaceNumber) {
        std::snprintf(ids, sizeof ids, "VID_%04X&PID_%04X&MI_%02X", VendorID, ProductID,
                      static_cast<unsigned>(*InterfaceNumber & 0xFF));
    } else {
        std::snprintf(ids, sizeof ids, "VID_%04X&PID_%04X", VendorID, ProductID);
    }
    // "#" separates the parts of the path, so one inside the instance would add a part. Vendor
    // 0x0FDE, product 0x010D, interface 0 and instance "0003:0FDE:010D.0001" give
    // \\?\hid#VID_0FDE&PID_010D&MI_00#0003:0FDE:010D.0001# and then the class.
    std::string instance(Instance);
    std::replace(instance.begin(), instance.end(), '#', '_');
    return std::string(R"(\\?\hid#)") + ids + "#" + instance + "#" +
           std::string(kHidInterfaceClass);
}

std::string HidInterfacePath(const HidrawNodeFacts& Facts) {
    const std::string_view id = Facts.HidID;
    const std::size_t first = id.find(':');
    // "0003:00000FDE:0000010D" has its colons at 4 and 13, so the vendor is the eight digits from
    // 5 and the product all that follows 13. With a colon missing, `second` is npos. The bus must
    // be hexadecimal but does not enter the path.
    const std::size_t second = first == std::string_view::npos ? first : id.find(':', first + 1);
    if (second == std::string_view::npos || !ParseHexNumber(id.substr(0, first)))
        return {};
    const auto vendor = ParseHexNumber(id.substr(first + 1, second - first - 1));
    // A fourth field would leave a colon in this text, which ParseHexNumber refuses.
    const auto product = ParseHexNumber(id.substr(second + 1));
    if (!vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF)
        return {};
    return HidInterfacePath(static_cast<std::uint16_t>(*vendor),
                            static_cast<std::uint16_t>(*product), Facts.InterfaceNumber,
                            Facts.Instance);
}

std::optional<HidrawNodeFacts> HidrawNodeFactsFromSysfs(const std::filesystem::path& SysfsRoot,
                                                        std::string_view DevPath) {
    // DevPath begins with "/", and joining an absolute path would replace SysfsRoot altogether;
    // relative_path() drops that slash so that the node stays inside the tree.
    const std::filesystem::path node =
        (SysfsRoot / std::filesystem::path(DevPath).relative_path()).lexically_normal();
    // The node sits in the "hidraw" folder of its HID device; walk up rather than count, so
    // that a deeper layout still finds it.
    const std::filesystem::path root = SysfsRoot.lexically_normal();
    // `continue` still moves on to the parent folder. From
    // ".../1-1:1.0/0003:0FDE:010D.0001/hidraw/hidraw0" the walk starts at "hidraw", finds HID_ID
    // one folder up, and reads bInterfaceNumber from "1-1:1.0" above that. The conditions besides
    // the root end the walk at the top of the path if the root is never met.
    for (std::filesystem::path folder = node.parent_path();
         folder != root && folder.has_relative_path() && folder != folder.parent_path();
         folder = folder.parent_path()) {
        const auto uevent = ReadSmallFile(folder / "uevent");
        if (!uevent)
            continue;
        auto hidID = UEventValue(*uevent, "HID_ID");
        if (!hidID)
            continue;
        return HidrawNodeFacts{*hidID, InterfaceNumberAt(folder.parent_path()),
                               folder.filename().string()};
    }
    return std::nullopt;
}

std::vector<std::string> PresentHidrawNodes(const std::filesystem::path& SysfsRoot) {
    std::vector<std::string> nodes;
    const std::filesystem::path classFolder = SysfsRoot / "class" / "hidraw";
    const std::filesystem::path root = SysfsRoot.lexically_normal();
    std::error_code ec;
    // With the error_code overloads a missing class folder gives an empty list instead of an
    // exception, and an error midway ends the list with what was gathered.
    std::filesystem::directory_iterator it(classFolder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code linkError;
        const std::filesystem::path target = std::filesystem::read_symlink(it->path(), linkError);
        if (linkError)
            continue;  // sysfs lists every node as a link into /devices
        // A relative target counts from the folder that holds the link: "../../devices/x" under
        // class/hidraw becomes "devices/x" under the root. An absolute one is placed under the
        // root too, so that a tree elsewhere than /sys still resolves within itself.
        const std::filesystem::path resolved =
            target.is_absolute() ? (root / target.relative_path()).lexically_normal()
                                 : (classFolder / target).lexically_normal();
        const std::filesystem::path relative = resolved.lexically_relative(root);
        // A target outside the tree has no device path; the rest get a leading "/" to match the
        // DevPath of the kernel's events.
        if (relative.empty() || *relative.begin() == "..")
            continue;
        nodes.push_back("/" + relative.generic_string());
    }
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

// Given "add@/devices/x", NUL, "SUBSYSTEM=hidraw", NUL, this yields the action "add", the path
// "/devices/x" and one property. The first "@" divides the header, so a later one stays in the
// path.
std::optional<KernelUEvent> ParseKernelUEvent(std::string_view Message) {
    const std::size_t headerEnd = Message.find('\0');
    const std::string_view header = Message.substr(0, headerEnd);
    const std::size_t at = header.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == header.size())
        return std::nullopt;
    KernelUEvent event;
    event.Action = std::string(header.substr(0, at));
    event.DevPath = std::string(header.substr(at + 1));
    if (headerEnd == std::string_view::npos)
        return event;
    std::string_view rest = Message.substr(headerEnd + 1);
    // The last field may lack its NUL. A field without "=" or with an empty key is passed over, a
    // value keeps any further "=", and a repeated key takes the later value.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        const std::string_view field = rest.substr(0, end);
        const std::size_t equals = field.find('=');
        if (equals != std::string_view::npos && equals > 0) {
            event.Properties.insert_or_assign(std::string(field.substr(0, equals)),
                                              std::string(field.substr(equals + 1)));
        }
        if (end == std::string_view::npos)
            break;
        rest = rest.substr(end + 1);
    }
    return event;
}

// A node that arrives again at the same device path replaces the older entry, so a later removal
// reports the newest path.
void HidrawNodePaths::Remember(const std::string& DevPath, std::string InterfacePath) {
    paths_.insert_or_assign(DevPath, std::move(InterfacePath));
}

std::string HidrawNodePaths::Forget(const std::string& DevPath) {
    auto it = paths_.find(DevPath);
    if (it == paths_.end())
        return {};
    std::string path = std::move(it->second);
    paths_.erase(it);
    return path;
}

// Fills the map without giving notices, so that nodes already plugged in can still be reported
// when they leave. A node whose facts or ids cannot be read is left out.
void HidrawNodePaths::RememberPresent(const std::filesystem::path& SysfsRoot) {
    for (const std::string& devPath : PresentHidrawNodes(SysfsRoot)) {
        if (auto facts = HidrawNodeFactsFromSysfs(SysfsRoot, devPath)) {
            std::string path = HidInterfacePath(*facts);
            if (!path.empty())
                Remember(devPath, std::move(path));
        }
    }
}

std::optional<DeviceNotice> HidrawNoticeFor(const KernelUEvent& Event,
                                            const std::filesystem::path& SysfsRoot,
                                            HidrawNodePaths& Known) {
    auto subsystem = Event.Properties.find("SUBSYSTEM");
    if (subsystem == Event.Properties.end() || subsystem->second != "hidraw")
        return std::nullopt;
    if (Event.Action == "add") {
        auto facts = HidrawNodeFactsFromSysfs(SysfsRoot, Event.DevPath);
        if (!facts)
            return std::nullopt;
        std::string path = HidInterfacePath(*facts);
        if (path.empty())
            return std::nullopt;
        // Remember takes a copy here; the notice below moves `path` away, so this must come first.
        Known.Remember(Event.DevPath, path);
        return DeviceNotice{DBT_DEVICEARRIVAL, std::move(path)};
    }
    if (Event.Action == "remove") {
        // Forgetting while looking up means a second "remove" for the same node gives no second
        // notice.
        std::string path = Known.Forget(Event.DevPath);
        if (path.empty())
            return std::nullopt;
        return DeviceNotice{DBT_DEVICEREMOVECOMPLETE, std::move(path)};
    }
    return std::nullopt;
}

}  // namespace platform
