// The description of the running Windows, from its own calls: under wine, what wine pretends to
// be. The numbers are checked against the kernel's own answer, which no compatibility setting
// changes.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/system_description.h"
#include "core/win_version_info.h"

namespace {

// RtlGetVersion, by name from ntdll: the version without the compatibility shims of
// GetVersionEx.
bool KernelVersion(RTL_OSVERSIONINFOEXW& info) {
    using RtlGetVersionFunction = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW*);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    info = {};
    info.dwOSVersionInfoSize = sizeof info;
    return rtlGetVersion != nullptr && rtlGetVersion(&info) == 0;
}

TEST(RunningWindows, TheReportAgreesWithTheKernel) {
    const TWinSystemReport report = ReadWinSystemReport();
    ASSERT_TRUE(report.VersionQueryOk);
    RTL_OSVERSIONINFOEXW kernel;
    ASSERT_TRUE(KernelVersion(kernel));
    EXPECT_EQ(report.PlatformId, 2u);
    EXPECT_EQ(report.PlatformId, kernel.dwPlatformId);
    EXPECT_EQ(report.ProductType, kernel.wProductType);
    EXPECT_EQ(report.SuiteMask, kernel.wSuiteMask);
    EXPECT_EQ(report.ServicePackMajor, kernel.wServicePackMajor);
    // GetVersionEx may only understate the release, for a program that claims no newer one.
    EXPECT_TRUE(report.MajorVersion < kernel.dwMajorVersion ||
                (report.MajorVersion == kernel.dwMajorVersion &&
                 report.MinorVersion <= kernel.dwMinorVersion))
        << report.MajorVersion << "." << report.MinorVersion << " against " << kernel.dwMajorVersion
        << "." << kernel.dwMinorVersion;
    EXPECT_GE(report.MajorVersion, 5u);
    EXPECT_TRUE(report.HasGetProductInfo);
    EXPECT_TRUE(report.HasGetNativeSystemInfo);
    // This program's own width, at the least.
    if (sizeof(void*) == 8) {
        EXPECT_EQ(report.NativeProcessorArchitecture, kProcessorAMD64);
    }
    EXPECT_TRUE(report.NativeProcessorArchitecture == kProcessorX86 ||
                report.NativeProcessorArchitecture == kProcessorAMD64)
        << report.NativeProcessorArchitecture;
}

TEST(RunningWindows, TheAboutBoxNamesIt) {
    TWindowsVersion version;
    ASSERT_TRUE(GetWindowsVersion(version));
    const TWinSystemReport report = ReadWinSystemReport();
    TWindowsVersion fromReport;
    ASSERT_TRUE(GetWindowsVersion(fromReport, report));
    EXPECT_EQ(version.ToString, fromReport.ToString);
    EXPECT_EQ(DescribeRunningSystem(), version.ToString);

    const std::string& line = version.ToString;
    EXPECT_TRUE(line.starts_with("Microsoft Windows ")) << line;
    // The bitness is known for the releases the table describes (5.x and 6.x).
    const char* bitness = "(unknown processor architecture)";
    if (report.MajorVersion == 5 || report.MajorVersion == 6)
        bitness = report.NativeProcessorArchitecture == kProcessorAMD64 ? "(64-bit)" : "(32-bit)";
    EXPECT_TRUE(line.ends_with(bitness)) << line;
    std::printf("This system: %s (%u.%u, product type %u)\n", line.c_str(), report.MajorVersion,
                report.MinorVersion, report.ProductInfoType);
}

}  // namespace
