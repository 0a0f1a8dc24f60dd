#pragma once

#include <cstdint>
#include <string>

// The one-line description of a Windows system that the about box shows, built from the values
// the system reports about itself. The function is pure over those values, so that every release
// and edition can be checked on any platform.
//
// The Linux program's about box describes Linux (system_description.h); on Windows,
// DescribeRunningSystem is this description of the running system (win_version_info_windows.cpp).

enum TWinVersion : std::uint8_t {
    wvUnknown,
    wv2000,
    wvXP,
    wvXPPro64,
    wvServer2003,
    wvServer2003R2,
    wvStorageServer2003,
    wvHomeServer,
    wvVista,
    wvServer2008,
    wvServer2008R2,
    wvSe7en,
};

enum TWinEdition : std::uint8_t {
    weBusiness,
    weClusterServer,
    weDatacenterServer,
    weEnterprise,
    weEnterpriseServer,
    weHomeBasic,
    weHomePremium,
    weHyperVServer,
    weMediumBusinessServer,
    weProfessional,
    weServerForSmallBusiness,
    weServerFoundation,
    weSmallBusinessServer,
    weStandardServer,
    weStarter,
    weStorageServer,
    weUnknown,
    weUltimate,
    weWebServer,
    weXPHome,
    weDatacenterIA64,
    weEnterpriseIA64,
    weDatacenter64,
    weEnterprise64,
    weStandard64,
    weComputeCluster,
    weDatacenter,
    weWeb,
    weStandard,
    we2000AdvancedServer,
    we2000Server,
};

struct TWinSPVersion {
    std::uint32_t Major = 0;
    std::uint32_t Minor = 0;
    friend bool operator==(const TWinSPVersion&, const TWinSPVersion&) = default;
};

enum TWinProcessorArchitecture : std::uint8_t { pa32bit, pa64bit, paUnknown };

struct TWindowsVersion {
    TWinVersion Version = wvUnknown;
    TWinEdition Edition = weUnknown;
    TWinSPVersion ServicePack;
    TWinProcessorArchitecture ProcessorArch = paUnknown;
    std::string CSDVersion;  // e.g. "Service Pack 1"; empty when none
    std::string ToString;    // e.g. "Microsoft Windows 7 Professional Edition (64-bit)"
};

// What Windows reports: GetVersionEx with OSVERSIONINFOEX, GetSystemMetrics(SM_SERVERR2),
// GetProductInfo and GetNativeSystemInfo / GetSystemInfo. The last two are looked up by name in
// kernel32, so their presence is part of the report.
struct TWinSystemReport {
    bool VersionQueryOk = false;
    std::uint32_t MajorVersion = 0;
    std::uint32_t MinorVersion = 0;
    std::uint32_t PlatformId = 0;  // 2 = VER_PLATFORM_WIN32_NT
    std::uint32_t ServicePackMajor = 0;
    std::uint32_t ServicePackMinor = 0;
    std::string CSDVersion;        // UTF-8
    std::uint32_t SuiteMask = 0;   // VER_SUITE_* bits
    std::uint8_t ProductType = 0;  // 1 = VER_NT_WORKSTATION, 2 = domain controller, 3 = server
    int ServerR2Metric = 0;        // GetSystemMetrics(SM_SERVERR2)
    bool HasGetProductInfo = false;
    std::uint32_t ProductInfoType = 0;  // what GetProductInfo answered (PRODUCT_*)
    bool HasGetNativeSystemInfo = false;
    std::uint16_t NativeProcessorArchitecture = 0;  // from GetNativeSystemInfo
    std::uint16_t ProcessorArchitecture = 0;        // from GetSystemInfo
};

// PROCESSOR_ARCHITECTURE_* values.
inline constexpr std::uint16_t kProcessorX86 = 0;
inline constexpr std::uint16_t kProcessorIA64 = 6;
inline constexpr std::uint16_t kProcessorAMD64 = 9;

// Fills `V` from `System`. False (and `V` cleared, `ToString` empty) when the version query
// failed or the system is not of the NT family with major version 5 or higher.
bool GetWindowsVersion(TWindowsVersion& V, const TWinSystemReport& System);

#ifdef _WIN32
// What the running system reports, by the calls above.
TWinSystemReport ReadWinSystemReport();
// GetWindowsVersion over ReadWinSystemReport(): under wine, what wine pretends to be.
bool GetWindowsVersion(TWindowsVersion& V);
#endif
