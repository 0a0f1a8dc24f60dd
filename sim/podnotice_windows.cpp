// podnotice: the Windows device notices that `podsim plug` and `podsim unplug` stand for. Sends
// WM_DEVICECHANGE with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE and the device-interface
// record of one HID collection, the way Windows announces it, to every top-level window (those
// HWND_BROADCAST reaches) or to those of one title or window class. The record is sent, never
// posted: Windows refuses to post it (ERROR_MESSAGE_SYNC_ONLY), and the send is what copies it into
// the receiving process. Each window is sent to on its own so that the tool can say how many took
// it.
//
//   podnotice arrival|removal VID PID [--window TITLE] [--class NAME] [--instance TEXT]
//             [--interface N]

// Ahead of dbt.h, whose macros of the same names would break its constants.
#include "platform/device_notice_paths.h"

// dbt.h and shellapi.h build on windows.h, so the three must not be sorted.
// clang-format off
#include <windows.h>
#include <dbt.h>
#include <shellapi.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_encoding.h"
#include "pod/version.h"

namespace {

constexpr int kUsageExit = 2;
// A window that does not answer within this time counts as not having taken the notice; the
// tool then goes on with the others.
constexpr UINT kAnswerTimeoutMs = 5000;
// Windows names the instance of a HID collection like this; any text without "#" will do.
constexpr const char* kDefaultInstance = "7&2b8f1c3a&0&0000";
// GUID_DEVINTERFACE_HID, the class every HID interface path ends with.
constexpr GUID kHidInterfaceClass = {
    0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

struct TRequest {
    DWORD EventCode = 0;
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    std::optional<std::wstring> WindowTitle;
    std::optional<std::wstring> WindowClass;
    std::string Instance = kDefaultInstance;
    int InterfaceNumber = 0;
};

void PrintHelp() {
    std::printf(
        "podnotice: sends the Windows device notice of a HID collection plugged in or pulled out\n"
        "\n"
        "Usage: podnotice arrival|removal VID PID [OPTIONS]\n"
        "\n"
        "Arguments:\n"
        "  arrival|removal          DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE\n"
        "  VID PID                  the vendor and product IDs, hexadecimal (0FDE 010D)\n"
        "\n"
        "Options:\n"
        "  --window TITLE           only the top-level windows of this title (default: all)\n"
        "  --class NAME             only the top-level windows of this window class\n"
        "  --instance TEXT          the instance part of the interface path (default %s)\n"
        "  --interface N            the interface number of the MI_nn part, 0 to 255 (default 0)\n"
        "  -h,--help                print this help and exit\n"
        "  --version                print the version and exit\n"
        "\n"
        "Prints the interface path and how many windows took the notice. Exit status: 0 at\n"
        "least one window took it; 1 none did; 2 a wrong command line.\n",
        kDefaultInstance);
}

int UsageError(const std::string& what) {
    std::fprintf(stderr, "podnotice: %s\nRun 'podnotice --help' for more information.\n",
                 what.c_str());
    return kUsageExit;
}

std::wstring Wide(const std::string& text) {
    const std::u16string wide = platform::Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

std::string Narrow(const std::wstring& text) {
    return platform::Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

std::optional<std::uint16_t> ParseID(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    const auto value = platform::ParseHexNumber(digits);
    if (!value || *value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// The command line, or the exit status when there is nothing to send (help, version, a mistake).
std::optional<int> Parse(const std::vector<std::wstring>& args, TRequest& request) {
    std::vector<std::string> positionals;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string arg = Narrow(args[i]);
        if (arg == "-h" || arg == "--help") {
            PrintHelp();
            return 0;
        }
        if (arg == "--version") {
            std::printf("podnotice %s\n", PODMANAGER_VERSION_TEXT);
            return 0;
        }
        if (arg == "--window" || arg == "--class" || arg == "--instance" || arg == "--interface") {
            if (i + 1 == args.size())
                return UsageError(arg + " wants a value");
            const std::wstring& value = args[++i];
            if (arg == "--window") {
                request.WindowTitle = value;
            } else if (arg == "--class") {
                request.WindowClass = value;
            } else if (arg == "--instance") {
                request.Instance = Narrow(value);
                if (request.Instance.empty() || request.Instance.find('#') != std::string::npos)
                    return UsageError("--instance wants a text without \"#\"");
            } else {
                const std::string number = Narrow(value);
                char* end = nullptr;
                const long n = std::strtol(number.c_str(), &end, 10);
                if (number.empty() || *end != '\0' || n < 0 || n > 255)
                    return UsageError("--interface wants a number from 0 to 255, not \"" + number +
                                      "\"");
                request.InterfaceNumber = static_cast<int>(n);
            }
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-')
            return UsageError("unknown option " + arg);
        positionals.push_back(arg);
    }
    if (positionals.empty())
        return UsageError("no event given: arrival or removal");
    if (positionals[0] == "arrival")
        request.EventCode = DBT_DEVICEARRIVAL;
    else if (positionals[0] == "removal")
        request.EventCode = DBT_DEVICEREMOVECOMPLETE;
    else
        return UsageError("unknown event \"" + positionals[0] + "\": arrival or removal");
    if (positionals.size() < 3)
        return UsageError("VID and PID are both needed");
    if (positionals.size() > 3)
        return UsageError("unexpected argument \"" + positionals[3] + "\"");
    const auto vendor = ParseID(positionals[1]);
    const auto product = ParseID(positionals[2]);
    if (!vendor)
        return UsageError("VID \"" + positionals[1] + "\" is no 16-bit hexadecimal number");
    if (!product)
        return UsageError("PID \"" + positionals[2] + "\" is no 16-bit hexadecimal number");
    request.VendorID = *vendor;
    request.ProductID = *product;
    return std::nullopt;
}

// DEV_BROADCAST_DEVICEINTERFACE_W ends in the zero-terminated path; dbcc_size covers all of it,
// which is what the send copies across.
std::vector<std::uint8_t> InterfaceRecord(const std::wstring& path) {
    const std::size_t size =
        offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * sizeof(WCHAR);
    std::vector<std::uint8_t> bytes(size);
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
    record->dbcc_size = static_cast<DWORD>(size);
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_reserved = 0;
    record->dbcc_classguid = kHidInterfaceClass;
    std::memcpy(record->dbcc_name, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return bytes;
}

struct TTargets {
    const TRequest* Request;
    std::vector<HWND> Windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM data) {
    auto* targets = reinterpret_cast<TTargets*>(data);
    if (const auto& wanted = targets->Request->WindowTitle) {
        const int length = GetWindowTextLengthW(window);
        std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
        title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), length + 1)));
        if (title != *wanted)
            return TRUE;
    }
    if (const auto& wanted = targets->Request->WindowClass) {
        // Class names are at most 256 characters.
        wchar_t name[257];
        const int length = GetClassNameW(window, name, 257);
        if (std::wstring(name, static_cast<std::size_t>(length > 0 ? length : 0)) != *wanted)
            return TRUE;
    }
    targets->Windows.push_back(window);
    return TRUE;
}

}  // namespace

int main() {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) {
        std::fprintf(stderr, "podnotice: cannot read the command line (error %lu)\n",
                     GetLastError());
        return 1;
    }
    std::vector<std::wstring> args(argv + 1, argv + count);
    LocalFree(argv);

    TRequest request;
    if (auto done = Parse(args, request))
        return *done;

    const std::string path = platform::HidInterfacePath(request.VendorID, request.ProductID,
                                                        request.InterfaceNumber, request.Instance);
    std::vector<std::uint8_t> record = InterfaceRecord(Wide(path));

    TTargets targets{&request, {}};
    if (!EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&targets))) {
        std::fprintf(stderr, "podnotice: cannot list the windows (error %lu)\n", GetLastError());
        return 1;
    }
    int taken = 0;
    for (HWND window : targets.Windows) {
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(window, WM_DEVICECHANGE, request.EventCode,
                                reinterpret_cast<LPARAM>(record.data()), SMTO_ABORTIFHUNG,
                                kAnswerTimeoutMs, &answer))
            ++taken;
    }
    const char* event =
        request.EventCode == DBT_DEVICEARRIVAL ? "DBT_DEVICEARRIVAL" : "DBT_DEVICEREMOVECOMPLETE";
    const char* which = request.WindowTitle && request.WindowClass ? " of that title and class"
                        : request.WindowTitle                      ? " of that title"
                        : request.WindowClass                      ? " of that class"
                                                                   : "";
    std::printf("podnotice: %s of %s taken by %d of %zu window%s%s\n", event, path.c_str(), taken,
                targets.Windows.size(), targets.Windows.size() == 1 ? "" : "s", which);
    return taken > 0 ? 0 : 1;
}
