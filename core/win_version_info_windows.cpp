// What this Windows reports about itself, by the calls the description is defined over.

#include <windows.h>

#include "core/win_version_info.h"
#include "platform/text_windows.h"

namespace {

// Looked up by name: kernel32 of the oldest systems described has neither.
using GetProductInfoFunction = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);
using GetNativeSystemInfoFunction = void(WINAPI*)(LPSYSTEM_INFO);

template <typename Function>
Function Kernel32Function(const char* name) {
    HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(kernel32, name)));
}

}  // namespace

TWinSystemReport ReadWinSystemReport() {
    TWinSystemReport report;
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    report.VersionQueryOk = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)) != FALSE;
#pragma GCC diagnostic pop
    if (report.VersionQueryOk) {
        report.MajorVersion = info.dwMajorVersion;
        report.MinorVersion = info.dwMinorVersion;
        report.PlatformId = info.dwPlatformId;
        report.ServicePackMajor = info.wServicePackMajor;
        report.ServicePackMinor = info.wServicePackMinor;
        report.CSDVersion = platform::Utf8Text(info.szCSDVersion);
        report.SuiteMask = info.wSuiteMask;
        report.ProductType = info.wProductType;
    }
    report.ServerR2Metric = ::GetSystemMetrics(SM_SERVERR2);

    if (const auto getProductInfo = Kernel32Function<GetProductInfoFunction>("GetProductInfo")) {
        report.HasGetProductInfo = true;
        DWORD type = 0;  // PRODUCT_UNDEFINED, also when the call refuses the numbers
        if (!getProductInfo(report.MajorVersion, report.MinorVersion, report.ServicePackMajor,
                            report.ServicePackMinor, &type))
            type = 0;
        report.ProductInfoType = type;
    }

    SYSTEM_INFO system{};
    if (const auto getNativeSystemInfo =
            Kernel32Function<GetNativeSystemInfoFunction>("GetNativeSystemInfo")) {
        report.HasGetNativeSystemInfo = true;
        getNativeSystemInfo(&system);
        report.NativeProcessorArchitecture = system.wProcessorArchitecture;
    }
    ::GetSystemInfo(&system);
    report.ProcessorArchitecture = system.wProcessorArchitecture;
    return report;
}

bool GetWindowsVersion(TWindowsVersion& V) {
    return GetWindowsVersion(V, ReadWinSystemReport());
}

std::string DescribeRunningSystem() {
    TWindowsVersion version;
    // A system too old to describe gives an empty line, which the about box shows as it is.
    static_cast<void>(GetWindowsVersion(version));
    return version.ToString;
}
