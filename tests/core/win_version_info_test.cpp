/*
 * Feeds made-up system reports to GetWindowsVersion and checks the record it fills, so that many
 * Windows releases can be tested on one machine. Nt builds a base report, and the With helpers
 * each return a changed copy, so a case is written as one nested expression. Most tests pass
 * tables of such reports to ExpectDescriptions, which compares the text and the three enum fields.
 * The remaining tests loop by themselves, over product types, over reports that must be refused,
 * and over service pack texts. No state is shared between tests, so they can run in any order.
 */
#include "core/win_version_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>


namespace {

// The ordinals are part of the record's layout.
static_assert(sizeof(TWinVersion) == 1 && wvSe7en == 11 && wvVista == 8);
// The unknown values are 16 and 2 here, not 0, so a record filled with zero bytes would not read
// as unknown. Code that clears a record has to set these enumerators by name.
static_assert(sizeof(TWinEdition) == 1 && weUnknown == 16 && we2000Server == 30);
static_assert(sizeof(TWinProcessorArchitecture) == 1 && paUnknown == 2);

// The product type is a plain number compared as a whole, unlike the suite constants below. The
// value 2, a domain controller, is written out in the one case that uses it.
constexpr std::uint8_t kWorkstation = 1;
constexpr std::uint8_t kServer = 3;
// Suite bits can be set together in one mask. Several cases below combine two of them to pin down
// which one decides the edition.
constexpr std::uint32_t kEnterprise = 0x0002;
constexpr std::uint32_t kDatacenter = 0x0080;
constexpr std::uint32_t kPersonal = 0x0200;
constexpr std::uint32_t kBlade = 0x0400;
constexpr std::uint32_t kStorageServer = 0x2000;
constexpr std::uint32_t kComputeServer = 0x4000;
constexpr std::uint32_t kHomeServer = 0x8000;

// An NT system as a 32-bit program sees it on that hardware: GetSystemInfo says x86 whatever the
// machine, so only the native architecture tells 64-bit systems apart.
TWinSystemReport Nt(std::uint32_t major, std::uint32_t minor, std::uint8_t productType,
                    std::uint16_t nativeArch) {
    // Fields not set here keep the defaults of TWinSystemReport. The tests rely on that: without
    // WithProduct, WithSuite or WithR2, a report has no product info, no suite and no R2 mark.
    TWinSystemReport r;
    r.VersionQueryOk = true;
    // Platform 2 is the NT family. The refusal test overwrites it with 1 to get the Windows 9x
    // family.
    r.PlatformId = 2;
    r.MajorVersion = major;
    r.MinorVersion = minor;
    r.ProductType = productType;
    r.HasGetNativeSystemInfo = true;
    r.NativeProcessorArchitecture = nativeArch;
    r.ProcessorArchitecture = kProcessorX86;
    return r;
}

// Takes the report by value, so the caller's copy stays as it was. The mask is replaced, not added
// to: for two suites, pass them joined with | in one call, since a nested second call would drop
// the first one's bits.
TWinSystemReport WithSuite(TWinSystemReport r, std::uint32_t suite) {
    r.SuiteMask = suite;
    return r;
}

// Sets the flag together with the value, because a product type counts only when the call that
// supplies it exists. The noProductInfo case below sets the value alone and expects an unknown
// edition.
TWinSystemReport WithProduct(TWinSystemReport r, std::uint32_t productInfoType) {
    r.HasGetProductInfo = true;
    r.ProductInfoType = productInfoType;
    return r;
}

// Server 2003 and its R2 both report version 5.2, so this metric is what separates them. Server
// 2008 R2 does not need it: its version, 6.1, already differs from the 6.0 of Server 2008.
TWinSystemReport WithR2(TWinSystemReport r) {
    r.ServerR2Metric = 1;
    return r;
}

// One row of a table. The name appears only in failure messages, while toString is compared in
// full, including spaces and the bitness at the end.
struct Expected {
    const char* name;
    TWinSystemReport system;
    const char* toString;
    TWinVersion version;
    TWinEdition edition;
    TWinProcessorArchitecture arch;
};

// Uses EXPECT rather than ASSERT, so one wrong row does not hide the rows after it. Each row gets
// a fresh record, so nothing carries over from the row before.
void ExpectDescriptions(const std::vector<Expected>& cases) {
    for (const Expected& c : cases) {
        TWindowsVersion v;
        EXPECT_TRUE(GetWindowsVersion(v, c.system)) << c.name;
        EXPECT_EQ(v.ToString, c.toString) << c.name;
        EXPECT_EQ(v.Version, c.version) << c.name;
        EXPECT_EQ(v.Edition, c.edition) << c.name;
        EXPECT_EQ(v.ProcessorArch, c.arch) << c.name;
    }
}

TEST(WinVersion, DescribesKnownSystems) {
    // The native architecture is filled in with AMD64 but its flag is off, so it must be ignored.
    // The plain architecture, x86 from Nt, decides instead, and the row expects "(32-bit)"
    // although the machine is 64-bit.
    TWinSystemReport wow64WithoutNativeCall = WithProduct(Nt(6, 1, kWorkstation, 0), 48);
    wow64WithoutNativeCall.HasGetNativeSystemInfo = false;
    wow64WithoutNativeCall.NativeProcessorArchitecture = kProcessorAMD64;
    TWinSystemReport noProductInfo = Nt(6, 1, kWorkstation, kProcessorAMD64);
    noProductInfo.ProductInfoType = 48;  // not asked for: the call does not exist

    // The rows also fix how far an unfamiliar release is described, with the call still returning
    // true. Version 6.2 loses only its name and keeps edition and bitness, whereas 10.0 and 5.3
    // lose the edition and the architecture too. Itanium counts as unknown on 6.1, though the
    // Server 2003 test expects 64-bit for it on 5.2. XP Professional x64 carries its edition
    // inside the release name, so its edition field stays unknown.
    ExpectDescriptions({
        {"7 Professional x64", WithProduct(Nt(6, 1, kWorkstation, kProcessorAMD64), 48),
         "Microsoft Windows 7 Professional Edition (64-bit)", wvSe7en, weProfessional, pa64bit},
        {"XP Home", WithSuite(Nt(5, 1, kWorkstation, kProcessorX86), kPersonal),
         "Microsoft Windows XP Home Edition (32-bit)", wvXP, weXPHome, pa32bit},
        {"XP Professional", Nt(5, 1, kWorkstation, kProcessorX86),
         "Microsoft Windows XP Professional Edition (32-bit)", wvXP, weProfessional, pa32bit},
        {"Vista Home Premium", WithProduct(Nt(6, 0, kWorkstation, kProcessorX86), 3),
         "Microsoft Windows Vista Home Premium Edition (32-bit)", wvVista, weHomePremium, pa32bit},
        {"Server 2008", WithProduct(Nt(6, 0, kServer, kProcessorAMD64), 8),
         "Microsoft Windows Server 2008 Datacenter Server Edition (64-bit)", wvServer2008,
         weDatacenterServer, pa64bit},
        {"Server 2008 R2", WithProduct(Nt(6, 1, kServer, kProcessorAMD64), 10),
         "Microsoft Windows Server 2008 R2 Enterprise Server Edition (64-bit)", wvServer2008R2,
         weEnterpriseServer, pa64bit},
        {"Server 2008 R2 on Itanium", WithProduct(Nt(6, 1, kServer, kProcessorIA64), 10),
         "Microsoft Windows Server 2008 R2 Enterprise Server Edition (unknown processor "
         "architecture)",
         wvServer2008R2, weEnterpriseServer, paUnknown},
        {"Server 2003 R2 Enterprise x64",
         WithR2(WithSuite(Nt(5, 2, kServer, kProcessorAMD64), kEnterprise)),
         "Microsoft Windows Server 2003 R2 Enterprise Edition (64-bit)", wvServer2003R2,
         weEnterprise64, pa64bit},
        {"XP Professional x64", Nt(5, 2, kWorkstation, kProcessorAMD64),
         "Microsoft Windows XP Professional x64 Edition (64-bit)", wvXPPro64, weUnknown, pa64bit},
        {"6.2 Professional", WithProduct(Nt(6, 2, kWorkstation, kProcessorAMD64), 48),
         "Microsoft Windows Professional Edition (64-bit)", wvUnknown, weProfessional, pa64bit},
        {"major 10", WithProduct(Nt(10, 0, kWorkstation, kProcessorAMD64), 48),
         "Microsoft Windows (unknown processor architecture)", wvUnknown, weUnknown, paUnknown},
        {"5.3", Nt(5, 3, kWorkstation, kProcessorX86),
         "Microsoft Windows (unknown processor architecture)", wvUnknown, weUnknown, paUnknown},
        {"7 with a product type not in the table",
         WithProduct(Nt(6, 1, kWorkstation, kProcessorAMD64), 101),
         "Microsoft Windows 7 Edition (64-bit)", wvSe7en, weUnknown, pa64bit},
        {"7 without GetProductInfo", noProductInfo, "Microsoft Windows 7 Edition (64-bit)", wvSe7en,
         weUnknown, pa64bit},
        {"7 x64 seen without GetNativeSystemInfo", wow64WithoutNativeCall,
         "Microsoft Windows 7 Professional Edition (32-bit)", wvSe7en, weProfessional, pa32bit},
    });
}

TEST(WinVersion, ProductTypesOfVistaAndSevenMapToEditions) {
    struct Row {
        // The numbers live in a temporary array that lasts as long as rows, because each row is
        // initialized in place. A Row copied somewhere that outlives rows would point to dead
        // storage.
        std::initializer_list<std::uint32_t> productTypes;
        TWinEdition edition;
        // Ends with its own space, so that "Edition" can follow directly. Product type 0 and a
        // type outside the table both give weUnknown, and only this text tells them apart:
        // "Unknown " against nothing.
        const char* text;
    };
    const Row rows[] = {
        {{0}, weUnknown, "Unknown "},
        {{1, 28, 71}, weUltimate, "Ultimate "},
        {{2, 5, 67}, weHomeBasic, "Home Basic "},
        {{3, 26, 68}, weHomePremium, "Home Premium "},
        {{4, 27, 70}, weEnterprise, "Enterprise "},
        {{6, 16}, weBusiness, "Business "},
        {{7, 13, 36, 40}, weStandardServer, "Standard Server "},
        {{8, 12, 37, 39}, weDatacenterServer, "Datacenter Server "},
        {{9}, weSmallBusinessServer, "Small Business Server "},
        {{10, 14, 15, 38, 41}, weEnterpriseServer, "Enterprise Server "},
        {{11, 47, 66}, weStarter, "Starter "},
        {{17, 29}, weWebServer, "Web Server "},
        {{18}, weClusterServer, "Cluster Server "},
        {{20, 21, 22, 23}, weStorageServer, "Storage Server "},
        {{24, 35}, weServerForSmallBusiness, "Server For Small Business "},
        {{30, 31, 32}, weMediumBusinessServer, "Medium Business Server "},
        {{33}, weServerFoundation, "Server Foundation "},
        {{42}, weHyperVServer, "Hyper V Server "},
        {{48, 49, 69}, weProfessional, "Professional "},
        {{19, 25, 34, 43, 44, 45, 46, 50, 65, 72, 0xABCDEF}, weUnknown, ""},
    };
    // The report is a 6.1 workstation for every product type, server ones included. The release
    // therefore stays "Windows 7" while the edition follows the product type alone: type 7 gives
    // "Microsoft Windows 7 Standard Server Edition (32-bit)".
    for (const Row& row : rows) {
        for (std::uint32_t productType : row.productTypes) {
            TWindowsVersion v;
            ASSERT_TRUE(GetWindowsVersion(
                v, WithProduct(Nt(6, 1, kWorkstation, kProcessorX86), productType)));
            EXPECT_EQ(v.Edition, row.edition) << productType;
            EXPECT_EQ(v.ToString,
                      std::string("Microsoft Windows 7 ") + row.text + "Edition (32-bit)")
                << productType;
        }
    }
}

// Windows 2000 has no product info, so the edition comes from the product type and the suite bits.
// On a server the Datacenter bit is looked at before the Enterprise bit, the latter means Advanced
// Server here, and no bit at all means plain Server.
TEST(WinVersion, Windows2000Editions) {
    ExpectDescriptions({
        {"Professional", Nt(5, 0, kWorkstation, kProcessorX86),
         "Microsoft Windows 2000 Professional Edition (32-bit)", wv2000, weProfessional, pa32bit},
        {"Datacenter before Enterprise",
         WithSuite(Nt(5, 0, kServer, kProcessorX86), kDatacenter | kEnterprise),
         "Microsoft Windows 2000 Datacenter Server Edition (32-bit)", wv2000, weDatacenterServer,
         pa32bit},
        {"Advanced Server", WithSuite(Nt(5, 0, kServer, kProcessorX86), kEnterprise),
         "Microsoft Windows 2000 Advanced Server Edition (32-bit)", wv2000, we2000AdvancedServer,
         pa32bit},
        {"Server", Nt(5, 0, kServer, kProcessorX86),
         "Microsoft Windows 2000 Server Edition (32-bit)", wv2000, we2000Server, pa32bit},
    });
}

// The R2 metric is considered before the suites that rename the release. The edition then depends
// on the architecture: x86 tries Compute Cluster, Datacenter, Enterprise and Web in that order and
// falls back to Standard, x64 also falls back to Standard, but Itanium without a suite stays
// unknown. The x64 and Itanium Datacenter texts are identical, so only the edition field tells
// those two apart.
TEST(WinVersion, Server2003FamilyReleasesAndEditions) {
    ExpectDescriptions({
        {"R2 metric wins over the storage suite",
         WithR2(WithSuite(Nt(5, 2, kServer, kProcessorX86), kStorageServer)),
         "Microsoft Windows Server 2003 R2 Standard Edition (32-bit)", wvServer2003R2, weStandard,
         pa32bit},
        {"Storage Server", WithSuite(Nt(5, 2, kServer, kProcessorX86), kStorageServer),
         "Microsoft Windows Storage Server 2003 Standard Edition (32-bit)", wvStorageServer2003,
         weStandard, pa32bit},
        {"Home Server", WithSuite(Nt(5, 2, kServer, kProcessorX86), kHomeServer),
         "Microsoft Windows Home Server Standard Edition (32-bit)", wvHomeServer, weStandard,
         pa32bit},
        {"workstation on Itanium", Nt(5, 2, kWorkstation, kProcessorIA64),
         "Microsoft Windows Server 2003 Edition (64-bit)", wvServer2003, weUnknown, pa64bit},
        {"workstation on x86", Nt(5, 2, kWorkstation, kProcessorX86),
         "Microsoft Windows Server 2003 Edition (32-bit)", wvServer2003, weUnknown, pa32bit},
        {"Itanium Datacenter",
         WithSuite(Nt(5, 2, kServer, kProcessorIA64), kDatacenter | kEnterprise),
         "Microsoft Windows Server 2003 Datacenter Edition (64-bit)", wvServer2003,
         weDatacenterIA64, pa64bit},
        {"Itanium Enterprise", WithSuite(Nt(5, 2, kServer, kProcessorIA64), kEnterprise),
         "Microsoft Windows Server 2003 Enterprise Edition (64-bit)", wvServer2003,
         weEnterpriseIA64, pa64bit},
        {"Itanium without suite", Nt(5, 2, kServer, kProcessorIA64),
         "Microsoft Windows Server 2003 Edition (64-bit)", wvServer2003, weUnknown, pa64bit},
        {"x64 Datacenter", WithSuite(Nt(5, 2, kServer, kProcessorAMD64), kDatacenter | kEnterprise),
         "Microsoft Windows Server 2003 Datacenter Edition (64-bit)", wvServer2003, weDatacenter64,
         pa64bit},
        {"x64 Standard", Nt(5, 2, kServer, kProcessorAMD64),
         "Microsoft Windows Server 2003 Standard Edition (64-bit)", wvServer2003, weStandard64,
         pa64bit},
        {"x86 Compute Cluster first",
         WithSuite(Nt(5, 2, kServer, kProcessorX86), kComputeServer | kDatacenter),
         "Microsoft Windows Server 2003 Compute Cluster Edition (32-bit)", wvServer2003,
         weComputeCluster, pa32bit},
        {"x86 Datacenter", WithSuite(Nt(5, 2, kServer, kProcessorX86), kDatacenter | kBlade),
         "Microsoft Windows Server 2003 Datacenter Edition (32-bit)", wvServer2003, weDatacenter,
         pa32bit},
        {"x86 Enterprise", WithSuite(Nt(5, 2, kServer, kProcessorX86), kEnterprise | kBlade),
         "Microsoft Windows Server 2003 Enterprise Edition (32-bit)", wvServer2003, weEnterprise,
         pa32bit},
        {"x86 Web", WithSuite(Nt(5, 2, kServer, kProcessorX86), kBlade),
         "Microsoft Windows Server 2003 Web Edition (32-bit)", wvServer2003, weWeb, pa32bit},
        {"domain controller counts as server", WithSuite(Nt(5, 2, 2, kProcessorX86), kEnterprise),
         "Microsoft Windows Server 2003 Enterprise Edition (32-bit)", wvServer2003, weEnterprise,
         pa32bit},
    });
}

TEST(WinVersion, OldOrFailedQueriesGiveFalseAndClearedRecord) {
    // This would be an ordinary Windows 7 report, so the failed query is the only ground for
    // refusing it.
    TWinSystemReport failed = Nt(6, 1, kWorkstation, kProcessorAMD64);
    failed.VersionQueryOk = false;
    TWinSystemReport nine = Nt(4, 10, 0, kProcessorX86);
    nine.PlatformId = 1;
    // With platform 2 this same report is Windows 2000 Professional, as tested above. It shows
    // that the platform is checked and not just the version number.
    TWinSystemReport nineAsNew = Nt(5, 0, kWorkstation, kProcessorX86);
    nineAsNew.PlatformId = 1;
    // The opposite case: the platform is NT, and only major version 4 is too old.
    const TWinSystemReport nt4 = Nt(4, 0, kWorkstation, kProcessorX86);

    for (const TWinSystemReport& system : {failed, nine, nineAsNew, nt4}) {
        // Starts with every field holding something other than its cleared value. With a fresh
        // record the checks below could pass even if the function returned false without touching
        // it.
        TWindowsVersion v{wvSe7en, weStarter, {3, 1}, pa64bit, "Service Pack 3", "stale"};
        EXPECT_FALSE(GetWindowsVersion(v, system)) << system.MajorVersion;
        EXPECT_EQ(v.ToString, "");
        EXPECT_EQ(v.CSDVersion, "");
        EXPECT_EQ(v.Version, wvUnknown);
        EXPECT_EQ(v.Edition, weUnknown);
        EXPECT_EQ(v.ProcessorArch, paUnknown);
        // The extra parentheses keep the macro from reading the comma inside the braces as the
        // start of another argument.
        EXPECT_EQ(v.ServicePack, (TWinSPVersion{0, 0}));
    }
}

TEST(WinVersion, ServicePackIsCopiedAndItsTextCutAt128Characters) {
    struct Case {
        std::string csd;
        std::string expected;
    };
    std::string accented128;
    // The string constructor that repeats a character takes a single char, and this letter needs
    // two bytes in UTF-8, hence the loop. The result is 128 characters in 256 bytes, so a cut at
    // 128 bytes would keep only 64 letters and fail the last case.
    for (int i = 0; i < 128; ++i)
        accented128 += "é";
    // 128 characters must pass whole and 200 must shrink to 128, which covers both sides of the
    // limit.
    const Case cases[] = {
        {"Service Pack 3", "Service Pack 3"},
        {"", ""},
        {std::string(128, 'x'), std::string(128, 'x')},
        {std::string(200, 'x'), std::string(128, 'x')},
        {accented128 + "éé", accented128},  // counted in characters, not bytes
    };
    for (const Case& c : cases) {
        TWinSystemReport system = Nt(5, 1, kWorkstation, kProcessorX86);
        // Major and minor differ, so swapping them would be noticed.
        system.ServicePackMajor = 3;
        system.ServicePackMinor = 1;
        system.CSDVersion = c.csd;
        TWindowsVersion v;
        ASSERT_TRUE(GetWindowsVersion(v, system));
        EXPECT_EQ(v.ServicePack, (TWinSPVersion{3, 1}));
        // The message gives the input's length in bytes, which identifies the case: 14, 0, 128,
        // 200, or 260 for the accented one.
        EXPECT_EQ(v.CSDVersion, c.expected) << c.csd.size();
    }
}

}  // namespace
