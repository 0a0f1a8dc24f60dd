/*
 * Turns a report of raw system values into a version record with release, edition, bitness,
 * service pack and a readable line. GetWindowsVersion clears the record, refuses unsupported
 * systems and picks a describer by major version. The describers append to the same ToString, so
 * the order of the calls is the order of the words, and each fragment ends in a blank to take the
 * next. The bitness text closes the line, once the describers have settled ProcessorArch. Nothing
 * here queries the system: the facts come from the report passed in.
 */
#include "core/win_version_info.h"

#include <cstddef>
#include <iterator>

namespace {

constexpr std::uint32_t kPlatformWin32NT = 2;
// Domain controllers and servers carry other product types, so both count as no workstation.
constexpr std::uint8_t kNtWorkstation = 1;

// Bits of the suite mask, with the values of the VER_SUITE_* constants in the Windows headers.
// Several can be set at once, which is why the order of the tests below matters.
constexpr std::uint32_t kSuiteEnterprise = 0x0002;
constexpr std::uint32_t kSuiteDatacenter = 0x0080;
constexpr std::uint32_t kSuitePersonal = 0x0200;
constexpr std::uint32_t kSuiteBlade = 0x0400;
constexpr std::uint32_t kSuiteStorageServer = 0x2000;
constexpr std::uint32_t kSuiteComputeServer = 0x4000;
constexpr std::uint32_t kSuiteHomeServer = 0x8000;

// The system's buffer for the service pack text holds 128 characters.
constexpr std::size_t kMaxCSDVersionCharacters = 128;

// One row of the lookup in AppendProductEdition. Rows may share an edition, but a product type
// must appear once only, since the first match ends the search.
struct ProductEdition {
    std::uint32_t productType;
    TWinEdition edition;
    const char* text;
};

// GetProductInfo's PRODUCT_* values of the Vista / 7 generation.
constexpr ProductEdition kProductEditions[] = {
    {0, weUnknown, "Unknown "},
    {1, weUltimate, "Ultimate "},
    {28, weUltimate, "Ultimate "},
    {71, weUltimate, "Ultimate "},
    {2, weHomeBasic, "Home Basic "},
    {5, weHomeBasic, "Home Basic "},
    {67, weHomeBasic, "Home Basic "},
    {3, weHomePremium, "Home Premium "},
    {26, weHomePremium, "Home Premium "},
    {68, weHomePremium, "Home Premium "},
    {4, weEnterprise, "Enterprise "},
    {27, weEnterprise, "Enterprise "},
    {70, weEnterprise, "Enterprise "},
    {6, weBusiness, "Business "},
    {16, weBusiness, "Business "},
    {7, weStandardServer, "Standard Server "},
    {13, weStandardServer, "Standard Server "},
    {36, weStandardServer, "Standard Server "},
    {40, weStandardServer, "Standard Server "},
    {8, weDatacenterServer, "Datacenter Server "},
    {12, weDatacenterServer, "Datacenter Server "},
    {37, weDatacenterServer, "Datacenter Server "},
    {39, weDatacenterServer, "Datacenter Server "},
    {9, weSmallBusinessServer, "Small Business Server "},
    {10, weEnterpriseServer, "Enterprise Server "},
    {14, weEnterpriseServer, "Enterprise Server "},
    {15, weEnterpriseServer, "Enterprise Server "},
    {38, weEnterpriseServer, "Enterprise Server "},
    {41, weEnterpriseServer, "Enterprise Server "},
    {11, weStarter, "Starter "},
    {47, weStarter, "Starter "},
    {66, weStarter, "Starter "},
    {17, weWebServer, "Web Server "},
    {29, weWebServer, "Web Server "},
    {18, weClusterServer, "Cluster Server "},
    {20, weStorageServer, "Storage Server "},
    {21, weStorageServer, "Storage Server "},
    {22, weStorageServer, "Storage Server "},
    {23, weStorageServer, "Storage Server "},
    {24, weServerForSmallBusiness, "Server For Small Business "},
    {35, weServerForSmallBusiness, "Server For Small Business "},
    {30, weMediumBusinessServer, "Medium Business Server "},
    {31, weMediumBusinessServer, "Medium Business Server "},
    {32, weMediumBusinessServer, "Medium Business Server "},
    {33, weServerFoundation, "Server Foundation "},
    {42, weHyperVServer, "Hyper V Server "},
    {48, weProfessional, "Professional "},
    {49, weProfessional, "Professional "},
    {69, weProfessional, "Professional "},
};

// The describers only append to ToString and leave unrecognised fields alone, so a reused record
// would otherwise keep old words and values. This is also the state the caller gets back for an
// unsupported system.
void Clear(TWindowsVersion& V) {
    V.Version = wvUnknown;
    V.Edition = weUnknown;
    V.ServicePack = {};
    V.ProcessorArch = paUnknown;
    V.CSDVersion.clear();
    V.ToString.clear();
}

// The query result is tested first, so the other values count only when the query succeeded. Major
// version 4 and below is refused; there is no upper bound.
bool IsSupportedSystem(const TWinSystemReport& System) {
    return System.VersionQueryOk && System.PlatformId == kPlatformWin32NT &&
           System.MajorVersion > 4;
}

// A 32-bit program on 64-bit Windows sees x86 through GetSystemInfo; only the native call
// tells the truth, where it exists.
std::uint16_t ProcessorArchitectureOf(const TWinSystemReport& System) {
    return System.HasGetNativeSystemInfo ? System.NativeProcessorArchitecture
                                         : System.ProcessorArchitecture;
}

bool HasSuite(const TWinSystemReport& System, std::uint32_t suite) {
    return (System.SuiteMask & suite) != 0;
}

bool IsWorkstation(const TWinSystemReport& System) {
    return System.ProductType == kNtWorkstation;
}

// Sets the edition and appends its words together, so it must run after the release words are in
// place.
void SetEdition(TWindowsVersion& V, TWinEdition edition, const char* text) {
    V.Edition = edition;
    V.ToString += text;
}

void AppendProductEdition(TWindowsVersion& V, const TWinSystemReport& System) {
    // Without GetProductInfo there is no product type to look up, so the edition stays unknown.
    if (!System.HasGetProductInfo)
        return;
    // A product type without a row adds no words and leaves weUnknown, whereas type 0 has a row
    // and adds "Unknown ".
    for (const ProductEdition& row : kProductEditions) {
        if (row.productType == System.ProductInfoType) {
            SetEdition(V, row.edition, row.text);
            return;
        }
    }
}

// Minor version 1 on a workstation with product type 48 and an AMD64 processor ends as "Microsoft
// Windows 7 Professional Edition (64-bit)". A minor version above 1 gets no release words and
// stays wvUnknown, but its product edition is still looked up.
void DescribeMajor6(TWindowsVersion& V, const TWinSystemReport& System, std::uint16_t processor) {
    const bool workstation = IsWorkstation(System);
    if (System.MinorVersion == 0) {
        V.Version = workstation ? wvVista : wvServer2008;
        V.ToString += workstation ? "Vista " : "Server 2008 ";
    } else if (System.MinorVersion == 1) {
        V.Version = workstation ? wvSe7en : wvServer2008R2;
        V.ToString += workstation ? "7 " : "Server 2008 R2 ";
    }
    AppendProductEdition(V, System);
    V.ToString += "Edition ";
    // Any other processor, Itanium included, leaves paUnknown.
    if (processor == kProcessorX86) {
        V.ProcessorArch = pa32bit;
    } else if (processor == kProcessorAMD64) {
        V.ProcessorArch = pa64bit;
    }
}

void Describe2000(TWindowsVersion& V, const TWinSystemReport& System) {
    V.Version = wv2000;
    V.ToString += "2000 ";
    V.ProcessorArch = pa32bit;
    if (IsWorkstation(System)) {
        // Datacenter is tested before enterprise, so a mask with both bits (0x0082) names the
        // Datacenter Server.
        SetEdition(V, weProfessional, "Professional ");
    } else if (HasSuite(System, kSuiteDatacenter)) {
        SetEdition(V, weDatacenterServer, "Datacenter Server ");
    } else if (HasSuite(System, kSuiteEnterprise)) {
        SetEdition(V, we2000AdvancedServer, "Advanced Server ");
    } else {
        SetEdition(V, we2000Server, "Server ");
    }
    V.ToString += "Edition ";
}

void DescribeXP(TWindowsVersion& V, const TWinSystemReport& System) {
    V.Version = wvXP;
    V.ToString += "XP ";
    // The processor is not consulted for 5.1; the x64 edition of XP reports 5.2 and is handled by
    // SetServer2003Release.
    V.ProcessorArch = pa32bit;
    if (HasSuite(System, kSuitePersonal)) {
        SetEdition(V, weXPHome, "Home ");
    } else {
        SetEdition(V, weProfessional, "Professional ");
    }
    V.ToString += "Edition ";
}

// The first test that matches names the release.
void SetServer2003Release(TWindowsVersion& V, const TWinSystemReport& System,
                          std::uint16_t processor) {
    // The R2 metric outranks the suite bits: an R2 system with the storage bit set is still named
    // Server 2003 R2.
    if (System.ServerR2Metric != 0) {
        V.Version = wvServer2003R2;
        V.ToString += "Server 2003 R2 ";
    } else if (HasSuite(System, kSuiteStorageServer)) {
        V.Version = wvStorageServer2003;
        V.ToString += "Storage Server 2003 ";
    } else if (HasSuite(System, kSuiteHomeServer)) {
        V.Version = wvHomeServer;
        V.ToString += "Home Server ";
    } else if (IsWorkstation(System) && processor == kProcessorAMD64) {
        V.Version = wvXPPro64;
        V.ToString += "XP Professional x64 ";
    } else {
        V.Version = wvServer2003;
        V.ToString += "Server 2003 ";
    }
}

void SetServer2003Edition(TWindowsVersion& V, const TWinSystemReport& System,
                          std::uint16_t processor) {
    const bool datacenter = HasSuite(System, kSuiteDatacenter);
    const bool enterprise = HasSuite(System, kSuiteEnterprise);
    if (processor == kProcessorIA64) {
        V.ProcessorArch = pa64bit;
        // Itanium has no standard edition here: with neither bit set, no edition word is added and
        // Edition stays weUnknown.
        if (datacenter) {
            SetEdition(V, weDatacenterIA64, "Datacenter ");
        } else if (enterprise) {
            SetEdition(V, weEnterpriseIA64, "Enterprise ");
        }
    } else if (processor == kProcessorAMD64) {
        V.ProcessorArch = pa64bit;
        if (datacenter) {
            SetEdition(V, weDatacenter64, "Datacenter ");
        } else if (enterprise) {
            SetEdition(V, weEnterprise64, "Enterprise ");
        } else {
            SetEdition(V, weStandard64, "Standard ");
        }
    } else {
        // Reached for every processor but the two above, so an unrecognised one is reported as
        // 32-bit. The compute cluster and blade bits count only in this branch.
        V.ProcessorArch = pa32bit;
        if (HasSuite(System, kSuiteComputeServer)) {
            SetEdition(V, weComputeCluster, "Compute Cluster ");
        } else if (datacenter) {
            SetEdition(V, weDatacenter, "Datacenter ");
        } else if (enterprise) {
            SetEdition(V, weEnterprise, "Enterprise ");
        } else if (HasSuite(System, kSuiteBlade)) {
            SetEdition(V, weWeb, "Web ");
        } else {
            SetEdition(V, weStandard, "Standard ");
        }
    }
}

void DescribeServer2003Family(TWindowsVersion& V, const TWinSystemReport& System,
                              std::uint16_t processor) {
    // The release goes first because both steps append: "Server 2003 R2 " and then "Enterprise ".
    SetServer2003Release(V, System, processor);
    if (IsWorkstation(System)) {
        // A workstation of this generation names no edition; only its bitness is known.
        const bool wide = processor == kProcessorIA64 || processor == kProcessorAMD64;
        // XP x64 thus reads "XP Professional x64 Edition (64-bit)", while Edition stays weUnknown.
        V.ProcessorArch = wide ? pa64bit : pa32bit;
    } else {
        SetServer2003Edition(V, System, processor);
    }
    V.ToString += "Edition ";
}

void DescribeMajor5(TWindowsVersion& V, const TWinSystemReport& System, std::uint16_t processor) {
    switch (System.MinorVersion) {
        case 0:
            Describe2000(V, System);
            break;
        case 1:
            DescribeXP(V, System);
            break;
        case 2:
            DescribeServer2003Family(V, System, processor);
            break;
        default:
            break;
    }
}

const char* ProcessorText(TWinProcessorArchitecture arch) {
    switch (arch) {
        case pa32bit:
            return "(32-bit)";
        case pa64bit:
            return "(64-bit)";
        case paUnknown:
            break;
    }
    return "(unknown processor architecture)";
}

// Cuts after `limit` characters, never inside a UTF-8 sequence.
std::string FirstCharacters(const std::string& text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character.
        const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // The count rises only at a starting byte, since && skips the increment otherwise. With a
        // limit of 2, "aéb" (4 bytes) is cut at index 3 and gives "aé"; a text of exactly `limit`
        // characters comes back whole.
        if (startsCharacter && characters++ == limit)
            return text.substr(0, i);
    }
    return text;
}

}  // namespace

bool GetWindowsVersion(TWindowsVersion& V, const TWinSystemReport& System) {
    Clear(V);
    if (!IsSupportedSystem(System))
        return false;

    const std::uint16_t processor = ProcessorArchitectureOf(System);
    V.ToString = "Microsoft Windows ";
    if (System.MajorVersion == 6) {
        DescribeMajor6(V, System, processor);
    } else if (System.MajorVersion == 5) {
        DescribeMajor5(V, System, processor);
    }
    // Later major versions are not known to this table and get no release words.
    V.ToString += ProcessorText(V.ProcessorArch);

    V.ServicePack = {System.ServicePackMajor, System.ServicePackMinor};
    V.CSDVersion = FirstCharacters(System.CSDVersion, kMaxCSDVersionCharacters);
    // True also for a system recognised only in part: major version 10 gives "Microsoft Windows
    // (unknown processor architecture)" with wvUnknown, so a caller that needs the release must
    // check Version as well.
    return true;
}
