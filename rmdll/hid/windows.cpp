// The Windows backend: SetupAPI lists the present interfaces of the HID class, hid.dll reads
// their attributes and capabilities and the feature reports; output reports go out with
// WriteFile. A path is the interface's device path, "\\?\hid#vid_...".

// setupapi.h builds on windows.h, so the two must not be sorted.
// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <dbt.h>
// clang-format on

// mingw-w64's HID headers declare their functions without C linkage. hidsdi.h brings in
// hidusage.h and hidpi.h in the order they need; hidpi.h on its own lacks USAGE.
extern "C" {
#include <hidsdi.h>
}

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "rmdll/hid/backend.h"

namespace rmdll::hid {

namespace {

// Windows checks cbSize against the fixed part of the detail structure: 5 bytes in 32-bit
// code, where setupapi.h packs it to 1, and 8 in 64-bit code.
#if !defined(_WIN64)
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5);
#endif

// One set of present HID interfaces, destroyed when it goes out of scope.
class DeviceInfoSet {
  public:
    DeviceInfoSet() {
        HidD_GetHidGuid(&guid_);
        set_ =
            SetupDiGetClassDevsA(&guid_, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    }
    ~DeviceInfoSet() {
        // Nothing is left to undo if the set cannot be destroyed.
        if (valid()) {
            static_cast<void>(SetupDiDestroyDeviceInfoList(set_));
        }
    }
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

    bool valid() const { return set_ != INVALID_HANDLE_VALUE; }

    enum class Member { kFound, kEnd, kFailed };

    // The device path of member `index`.
    Member Path(DWORD index, std::string& path) const {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set_, nullptr, &guid_, index, &data)) {
            return GetLastError() == ERROR_NO_MORE_ITEMS ? Member::kEnd : Member::kFailed;
        }
        // The first call only reports the size the detail needs, and fails doing so.
        DWORD required = 0;
        if (SetupDiGetDeviceInterfaceDetailA(set_, &data, nullptr, 0, &required, nullptr) ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
            required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            return Member::kFailed;
        }
        // DevicePath is a trailing array, so the detail is built in raw storage of that size.
        std::unique_ptr<unsigned char[]> storage(new (std::nothrow) unsigned char[required]);
        if (!storage) {
            return Member::kFailed;
        }
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.get());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set_, &data, detail, required, nullptr, nullptr)) {
            return Member::kFailed;
        }
        // The path ends at its NUL, which the required size includes.
        const std::size_t room = required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
        std::size_t length = 0;
        while (length < room && detail->DevicePath[length] != '\0') {
            ++length;
        }
        path.assign(detail->DevicePath, length);
        return Member::kFound;
    }

  private:
    GUID guid_{};
    HDEVINFO set_ = INVALID_HANDLE_VALUE;
};

class WindowsInterface final : public Interface {
  public:
    explicit WindowsInterface(HANDLE handle) : handle_(handle) {}
    ~WindowsInterface() override {
        // A handle that cannot be closed leaves nothing for the caller to do.
        static_cast<void>(CloseHandle(handle_));
    }
    WindowsInterface(const WindowsInterface&) = delete;
    WindowsInterface& operator=(const WindowsInterface&) = delete;

    bool GetAttributes(Attributes& attributes) override {
        HIDD_ATTRIBUTES hid{};
        hid.Size = sizeof hid;
        if (!HidD_GetAttributes(handle_, &hid)) {
            return false;
        }
        attributes.vendorId = hid.VendorID;
        attributes.productId = hid.ProductID;
        attributes.versionNumber = hid.VersionNumber;
        return true;
    }

    bool GetCapabilities(Capabilities& capabilities) override {
        // The preparsed data serves only to read the capabilities, so it is freed at once.
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        if (!HidD_GetPreparsedData(handle_, &preparsed)) {
            return false;
        }
        HIDP_CAPS caps{};
        const NTSTATUS status = HidP_GetCaps(preparsed, &caps);
        const bool freed = HidD_FreePreparsedData(preparsed);
        if (status != HIDP_STATUS_SUCCESS || !freed) {
            return false;
        }
        // HIDP_CAPS lengths already count the report-ID byte.
        capabilities.usagePage = caps.UsagePage;
        capabilities.usage = caps.Usage;
        capabilities.inputReportByteLength = caps.InputReportByteLength;
        capabilities.outputReportByteLength = caps.OutputReportByteLength;
        capabilities.featureReportByteLength = caps.FeatureReportByteLength;
        // HIDP_CAPS names no report IDs: reports go out as ID 0, as the pedometer expects.
        capabilities.outputReportId = 0;
        capabilities.featureReportId = 0;
        return true;
    }

    bool WriteOutputReport(const std::uint8_t* report, std::size_t length) override {
        if (length > std::numeric_limits<DWORD>::max()) {
            return false;
        }
        // The handle was opened without FILE_FLAG_OVERLAPPED, so the write completes here.
        DWORD written = 0;
        if (!WriteFile(handle_, report, static_cast<DWORD>(length), &written, nullptr)) {
            return false;
        }
        return written == length;
    }

    bool GetFeatureReport(std::uint8_t* buffer, std::size_t length) override {
        if (length > std::numeric_limits<ULONG>::max()) {
            return false;
        }
        return HidD_GetFeature(handle_, buffer, static_cast<ULONG>(length));
    }

  private:
    HANDLE handle_;
};

class WindowsBackend final : public Backend {
  public:
    std::vector<std::string> EnumerateInterfaces() override {
        std::vector<std::string> paths;
        const DeviceInfoSet set;
        if (!set.valid()) {
            return paths;
        }
        for (DWORD index = 0;; ++index) {
            std::string path;
            switch (set.Path(index, path)) {
                case DeviceInfoSet::Member::kFound:
                    paths.push_back(std::move(path));
                    break;
                case DeviceInfoSet::Member::kEnd:
                    return paths;
                case DeviceInfoSet::Member::kFailed:
                    // A member whose detail cannot be read ends discovery with nothing found,
                    // rather than with a walk over part of the bus.
                    return {};
            }
        }
    }

    std::unique_ptr<Interface> Open(const std::string& path) override {
        // Shared read and write: the system holds keyboards and mice exclusively, and those
        // paths simply fail here.
        HANDLE handle =
            CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        try {
            return std::make_unique<WindowsInterface>(handle);
        } catch (...) {
            static_cast<void>(CloseHandle(handle));
            throw;
        }
    }
};

}  // namespace

std::unique_ptr<Backend> CreatePlatformBackend() {
    return std::make_unique<WindowsBackend>();
}

void RegisterForDeviceNotices(void* window) {
    // One registration per window lasts for the life of the process; registering the same
    // window again would only double every notice.
    static std::vector<void*> registered;
    if (window == nullptr) {
        return;
    }
    for (void* known : registered) {
        if (known == window)
            return;
    }
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    // A window that is not one makes the call fail; discovery goes on without notices.
    if (RegisterDeviceNotificationA(static_cast<HWND>(window), &filter,
                                    DEVICE_NOTIFY_WINDOW_HANDLE) != nullptr) {
        registered.push_back(window);
    }
}

}  // namespace rmdll::hid
