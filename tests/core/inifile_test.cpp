/*
 * Runs TIniFile against real files in a throwaway folder: a test stores exact bytes, reads or
 * writes through the class, then compares the value or the whole file text. The fixture owns the
 * folder and supplies the path, a helper that fills the file and opens it, and a listing that
 * exposes leftovers. Many tests are tables run in a loop, so a new rule is often just one more
 * row. The reading half pins which bytes count as a section, key or value; the writing half pins
 * where a change lands, which modes and links survive, and which writes must throw and leave the
 * file as it was.
 */
#include "core/inifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace {

using testing_support::FileExists;
using testing_support::FileMode;
using testing_support::ReadFile;
using testing_support::WriteFile;

// This text occurs in none of the stored files, so getting it back proves that the lookup missed.
// An empty fallback could not tell a missing key from one stored empty.
const std::string kDefault = "<default>";

class IniFileTest : public ::testing::Test {
  protected:
    // The ini file gets a subfolder of its own so that FolderEntries can be compared with an exact
    // set, while other test files go beside it in the root. This runs in the constructor body
    // because Folder() needs home_ to be built already.
    IniFileTest() { std::filesystem::create_directory(Folder()); }
    std::string Folder() const { return home_.Root() + "/ini"; }
    std::string Path() const { return Folder() + "/settings.ini"; }
    // Replaces the whole contents before opening, so a loop that calls it starts each case from
    // known bytes and a new object.
    TIniFile Ini(const std::string& contents) {
        WriteFile(Path(), contents);
        return TIniFile(Path());
    }
    // Names in the folder of the file, to see that no temporary file is left behind.
    std::set<std::string> FolderEntries() const {
        // directory_iterator gives the names in no particular order; a set makes the comparison
        // independent of it.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    // gtest builds a new fixture, and with it a new TempHome, for each test.
    testing_support::TempHome home_;
};

// ---- Reading ------------------------------------------------------------------------------------

struct ReadCase {
    const char* section;
    const char* key;
    // kDefault here means that the lookup must miss; an empty string means that the key is found
    // and holds nothing.
    std::string expected;
};

// One file holds all the oddities, so each row also shows that its neighbours do not disturb it.
// Names match without regard to case or outer blanks, in the file as in the arguments. The first
// of two equal keys or sections wins: Dup gives first, and Second, stored under the later
// [general], is not found. Values are trimmed and then lose one pair of matching quotes, so
// InnerBlanks keeps the blanks inside its quotes while Mismatched and Lone keep their quote marks.
TEST_F(IniFileTest, ReadsLikeThePrivateProfileFunctions) {
    TIniFile ini =
        Ini("Orphan=before any section\n"
            "; a comment\n"
            "[General]\n"
            "Plain=value\n"
            "  Spaced  =   padded value   \n"
            "Tabbed\t=\ttab\t\n"
            "Double=\"quoted value\"\n"
            "Single='single'\n"
            "InnerBlanks = \"  kept  \" \n"
            "Mismatched=\"open'\n"
            "Lone=\"\n"
            "Inner=a \"b\" c\n"
            "Empty=\n"
            "Dup=first\n"
            "dup=second\n"
            "Equals=a=b\n"
            ";Commented=yes\n"
            "  ; Indented=comment\n"
            "NoEquals\n"
            "[general]\n"
            "Second=in the duplicate section\n"
            "  [ Spaced Section ] trailing text\n"
            "Key=in spaced\n"
            "[Brackets]x]\n"
            "Key=inner bracket\n"
            "[Unclosed\n"
            "AfterUnclosed=still in the section before\n");
    // A section name runs to the last ']' of its line: [Brackets]x] is named Brackets]x, and text
    // after the bracket, as in the Spaced Section line, is dropped. [Unclosed has no ']' and opens
    // nothing, so the key below it still belongs to Brackets]x. Keys ahead of the first header
    // cannot be reached, not even with an empty section name.
    const std::vector<ReadCase> cases = {
        {"General", "Plain", "value"},
        {"GENERAL", "pLAIN", "value"},
        {" General\t", " Plain ", "value"},
        {"General", "Spaced", "padded value"},
        {"General", "Tabbed", "tab"},
        {"General", "Double", "quoted value"},
        {"General", "Single", "single"},
        {"General", "InnerBlanks", "  kept  "},
        {"General", "Mismatched", "\"open'"},
        {"General", "Lone", "\""},
        {"General", "Inner", "a \"b\" c"},
        {"General", "Empty", ""},
        {"General", "Dup", "first"},
        {"General", "Equals", "a=b"},
        {"General", "Commented", kDefault},
        {"General", ";Commented", kDefault},
        {"General", "Indented", kDefault},
        {"General", "NoEquals", kDefault},
        {"General", "Second", kDefault},
        {"General", "Missing", kDefault},
        {"", "Orphan", kDefault},
        {"Spaced Section", "Key", "in spaced"},
        {"Brackets]x", "Key", "inner bracket"},
        {"Brackets]x", "AfterUnclosed", "still in the section before"},
        {"Unclosed", "AfterUnclosed", kDefault},
        {"[Unclosed", "AfterUnclosed", kDefault},
        {"Missing", "Plain", kDefault},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(ini.ReadString(c.section, c.key, kDefault), c.expected)
            << "[" << c.section << "] " << c.key;
    }
}

TEST_F(IniFileTest, MissingFileGivesDefaultsAndIsNotCreated) {
    WriteFile(home_.Root() + "/plain", "not a folder");
    // Three ways for the file to be unreadable: it does not exist, its folder is really a regular
    // file, or the path itself is a folder. Each must give the caller's default and not an
    // exception.
    for (const std::string& name : {Path(), home_.Root() + "/plain/settings.ini", home_.Root()}) {
        TIniFile ini(name);
        EXPECT_EQ(ini.ReadString("S", "K", kDefault), kDefault) << name;
        EXPECT_EQ(ini.ReadInteger("S", "K", 17), 17) << name;
        // Both defaults are tried, since a reader that returned a constant would pass with one of
        // them.
        EXPECT_TRUE(ini.ReadBool("S", "K", true)) << name;
        EXPECT_FALSE(ini.ReadBool("S", "K", false)) << name;
    }
    EXPECT_FALSE(FileExists(Path()));
}

TEST_F(IniFileTest, ValuesAreCutAt2047CharactersWithoutSplittingOne) {
    // Three bytes in UTF-8 but one character, so 2047 of them make 6141 bytes and must still come
    // back whole. A cut that counted bytes would fail here.
    const std::string euro = "\xE2\x82\xAC";
    std::string euros;
    for (int i = 0; i < 2047; ++i)
        euros += euro;
    // In the third row the two-byte letter is character 2047, so it stays in full and only zz is
    // lost. The last row stores 2049 characters with its quotes and still gives 2047, which shows
    // that the quotes come off before the cut.
    struct {
        std::string stored, expected;
    } cases[] = {
        {std::string(2047, 'a'), std::string(2047, 'a')},
        {std::string(3000, 'a'), std::string(2047, 'a')},
        {std::string(2046, 'a') + "\xC3\xA9" + "zz", std::string(2046, 'a') + "\xC3\xA9"},
        {euros + "x" + euro, euros},
        {"\"" + std::string(2047, 'q') + "\"", std::string(2047, 'q')},
    };
    for (const auto& c : cases) {
        TIniFile ini = Ini("[S]\nK=" + c.stored + "\n");
        std::string value = ini.ReadString("S", "K", "");
        // The length is compared by itself so that a failure also prints two short numbers beside
        // the very long texts.
        EXPECT_EQ(value.size(), c.expected.size());
        EXPECT_EQ(value, c.expected);
    }
}

// The whole value must parse once blanks and quotes are off, so 12abc gives the default and not
// 12. Decimal takes at most one sign, and leading zeros do not make it octal. Hexadecimal takes no
// sign and fills 32 bits, wrapping into the negatives: 0x80000000 gives INT_MIN and 0xFFFFFFFF
// gives -1, while 0x100000000 needs a 33rd bit and falls back.
TEST_F(IniFileTest, IntegersAreDecimalOrPrefixedHexadecimal) {
    // No valid row yields 42, so this result can only be the fallback.
    const int d = 42;
    struct {
        const char* stored;
        int expected;
    } cases[] = {
        {"7", 7},
        {"-12", -12},
        {"+5", 5},
        {"007", 7},
        {"  9  ", 9},
        {"\"33\"", 33},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0x7FFFFFFF", INT_MAX},
        {"0x80000000", INT_MIN},
        {"0xFFFFFFFF", -1},
        {"2147483648", d},
        {"-2147483649", d},
        {"0x100000000", d},
        {"0x", d},
        {"0x-1", d},
        {"0x 1", d},
        {"-0x10", d},
        {"0x1G", d},
        {"", d},
        {"12abc", d},
        {"1 2", d},
        {"abc", d},
        {"1.5", d},
        {"+-5", d},
        {"--5", d},
        {"+", d},
        {"-", d},
    };
    // All rows share one file as keys N0, N1 and so on; the index ties a stored text to its
    // expected number in the second loop.
    std::string contents = "[Numbers]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        contents += "N" + std::to_string(i) + "=" + cases[i].stored + "\n";
    }
    TIniFile ini = Ini(contents);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ini.ReadInteger("Numbers", "N" + std::to_string(i), d), cases[i].expected)
            << "stored \"" << cases[i].stored << "\"";
    }
    EXPECT_EQ(ini.ReadInteger("Numbers", "Missing", d), d);
}

// Each text is read with both defaults. Equal results mean that the stored number decided;
// different results mean that the text is no integer and the default came through. That is why the
// words true and yes have no meaning of their own here.
TEST_F(IniFileTest, BooleansAreIntegersAndNonZeroIsTrue) {
    struct {
        const char* stored;
        bool withDefaultFalse, withDefaultTrue;
    } cases[] = {
        {"1", true, true},     {"0", false, false},   {"2", true, true},
        {"-1", true, true},    {"0x0", false, false}, {"0x10", true, true},
        {"true", false, true}, {"yes", false, true},  {"", false, true},
    };
    for (const auto& c : cases) {
        TIniFile ini = Ini(std::string("[B]\nFlag=") + c.stored + "\n");
        EXPECT_EQ(ini.ReadBool("B", "Flag", false), c.withDefaultFalse) << c.stored;
        EXPECT_EQ(ini.ReadBool("B", "Flag", true), c.withDefaultTrue) << c.stored;
    }
}

TEST_F(IniFileTest, MalformedFilesGiveDefaultsOrSaneValues) {
    using namespace std::string_literals;
    // The s suffix keeps embedded NUL bytes. Without it the first contents, which begin with a
    // NUL, would become an empty string and the row would test nothing. The 100 kB rows show that
    // a long line neither hides the key after it nor gets split into two lines; only the returned
    // value is cut.
    struct {
        const char* what;
        std::string contents, expected;
    } cases[] = {
        {"NUL bytes and binary garbage", "\0\xFF\xFE\x01 junk\n[S]\nK=v\0w\n\x80\x80"s, "v\0w"s},
        {"CR LF line ends", "[S]\r\nK=v\r\n", "v"},
        {"no final newline", "[S]\nK=v", "v"},
        {"lone CR at the end", "[S]\nK=v\r", "v"},
        {"section without end bracket", "[S\nK=v\n", kDefault},
        {"100 kB line before the key", "[S]\n" + std::string(100000, 'x') + "\nK=v\n", "v"},
        {"100 kB key", "[S]\n" + std::string(100000, 'k') + "=1\nK=v\n", "v"},
        {"100 kB value", "[S]\nK=" + std::string(100000, 'v') + "\n", std::string(2047, 'v')},
        {"only brackets and equals", "[\n]\n=\n[]=\n[S]\n=\nK\n", kDefault},
        {"empty file", "", kDefault},
    };
    for (const auto& c : cases) {
        TIniFile ini = Ini(c.contents);
        EXPECT_EQ(ini.ReadString("S", "K", kDefault), c.expected) << c.what;
        // No row stores a number under K, so the integer read must fall back to 5 whether or not
        // the key exists.
        EXPECT_EQ(ini.ReadInteger("S", "K", 5), 5) << c.what;
    }
}

// Whatever a file holds, a write followed by a read gives the value back and leaves no
// temporary file.
TEST_F(IniFileTest, WriteThenReadSurvivesRandomGarbage) {
    // The standard fixes the output of mt19937, so a fixed seed gives the same 200 files in each
    // run and the round number in a failure is enough to find the input. Plain remainders are used
    // below because the results of the library's distributions may differ between implementations.
    std::mt19937 random(20101222);
    // About three bytes in four come from this list of syntax characters, letters of the names
    // used below and pieces of UTF-8, so headers, keys and quotes come up by chance. The rest can
    // be any byte, NUL included.
    const std::string alphabet = "[]=; \t\r\n\"'Sk0x\xC3\xA9\x80";
    for (int round = 0; round < 200; ++round) {
        std::string garbage;
        std::size_t length = random() % 300;
        for (std::size_t i = 0; i < length; ++i) {
            garbage += (random() % 4 == 0) ? static_cast<char>(random() % 256)
                                           : alphabet[random() % alphabet.size()];
        }
        // The first read may return whatever the garbage happens to hold; it only has to come back
        // without throwing.
        TIniFile ini = Ini(garbage);
        (void)ini.ReadString("S", "k", "");
        ini.WriteString("S", "k", "v" + std::to_string(round));
        EXPECT_EQ(ini.ReadString("S", "k", ""), "v" + std::to_string(round)) << round;
        // This write goes to another section, so the last read of the round shows that it left S/k
        // alone.
        ini.WriteInteger("Other", "n", round);
        EXPECT_EQ(ini.ReadInteger("Other", "n", -1), round) << round;
        EXPECT_EQ(ini.ReadString("S", "k", ""), "v" + std::to_string(round)) << round;
    }
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"settings.ini"});
}

// ---- Writing ------------------------------------------------------------------------------------

TEST_F(IniFileTest, WriteChangesOnlyItsKeyAndKeepsEverythingElse) {
    // The text ends without a newline, so the last line has to be completed before a new section
    // can follow it.
    TIniFile ini =
        Ini("; Pod Manager settings\n"
            "[Vorbix Server]\n"
            "WSDLURL = \"https://old.example\"   \n"
            "; keep this comment\n"
            "SITEURL=https://site.example\n"
            "\n"
            "[Proxy Settings]\n"
            "Server=proxy.local\n"
            "   odd line without equals\n"
            "Port=3128");
    // The names are matched without case, but the file keeps its own spelling and the text up to
    // the value, here "WSDLURL = ". The quotes and trailing blanks of the old value go with it.
    ini.WriteString("vorbix server", "wsdlurl", "https://new.example");
    // A new key goes straight after the last key of its section, ahead of the blank line that
    // separates it from the next one.
    ini.WriteString("Vorbix Server", "DeviceFile", "other.php");
    ini.WriteInteger("Proxy Settings", "Port", -8);
    // The first of these two writes creates the section at the end of the file, and the second
    // must find it there and not add another. Booleans are stored as 0 and 1, which is the form
    // ReadBool understands.
    ini.WriteBool("Program Settings", "WelomeMsg", false);
    ini.WriteBool("Program Settings", "Extra", true);
    EXPECT_EQ(ReadFile(Path()),
              "; Pod Manager settings\n"
              "[Vorbix Server]\n"
              "WSDLURL = https://new.example\n"
              "; keep this comment\n"
              "SITEURL=https://site.example\n"
              "DeviceFile=other.php\n"
              "\n"
              "[Proxy Settings]\n"
              "Server=proxy.local\n"
              "   odd line without equals\n"
              "Port=-8\n"
              "\n"
              "[Program Settings]\n"
              "WelomeMsg=0\n"
              "Extra=1\n");
}

TEST_F(IniFileTest, WritePlacesKeysAndSections) {
    // A new key follows the last key, not the last line: k2 lands between k=1 and the comment. In
    // a section without keys it goes right under the header. Added lines take the CR LF ends of
    // the file. A new section is set off by one blank line, but a file that already ends with one
    // gets no second. With two equal sections the key is added to the first even if the second has
    // it, because reads look only in the first.
    struct {
        const char* what;
        std::string before, section, key, value, after;
    } cases[] = {
        {"new file", "", "S", "k", "v", "[S]\nk=v\n"},
        {"replace keeps CR LF", "[S]\r\nk = old \r\nz=1\r\n", "S", "K", "new",
         "[S]\r\nk = new\r\nz=1\r\n"},
        {"new key after the last key, CR LF", "[A]\r\nk=1\r\n; c\r\n", "A", "k2", "v",
         "[A]\r\nk=1\r\nk2=v\r\n; c\r\n"},
        {"new section after CR LF file", "[A]\r\nk=1\r\n", "B", "x", "1",
         "[A]\r\nk=1\r\n\r\n[B]\r\nx=1\r\n"},
        {"no final newline, new key", "[A]\nk=1", "A", "n", "2", "[A]\nk=1\nn=2\n"},
        {"no final newline, new section", "[A]\nk=1", "B", "n", "2", "[A]\nk=1\n\n[B]\nn=2\n"},
        {"file already ends with a blank line", "[A]\nk=1\n\n", "B", "n", "2",
         "[A]\nk=1\n\n[B]\nn=2\n"},
        {"section without keys", "[A]\n; note\n[B]\n", "a", "k", "v", "[A]\nk=v\n; note\n[B]\n"},
        {"header is the last line", "[A]", "A", "k", "v", "[A]\nk=v\n"},
        {"first of two equal sections", "[A]\nx=1\n[a]\nk=old\n", "A", "k", "new",
         "[A]\nx=1\nk=new\n[a]\nk=old\n"},
        {"first of two equal keys", "[A]\nk=1\nK=2\n", "A", "k", "3", "[A]\nk=3\nK=2\n"},
        {"names are trimmed", "", " S ", " k ", "v", "[S]\nk=v\n"},
        {"unclosed header is no section", "[A\nk=1\n", "A", "k", "2", "[A\nk=1\n\n[A]\nk=2\n"},
        {"value text is free", "[A]\n", "A", "k", "a=b]; [c]", "[A]\nk=a=b]; [c]\n"},
    };
    for (const auto& c : cases) {
        // A row with an empty "before" means no file at all, not an empty one, so the file of the
        // previous row has to go first.
        std::filesystem::remove(Path());
        if (!c.before.empty())
            WriteFile(Path(), c.before);
        TIniFile ini(Path());
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(ReadFile(Path()), c.after) << c.what;
        // Reads back with the same untrimmed names that were written, so " S " and " k " must lead
        // to the stored S and k.
        EXPECT_EQ(ini.ReadString(c.section, c.key, kDefault), c.value) << c.what;
    }
}

TEST_F(IniFileTest, NewFileIsPrivateAndAnExistingFileKeepsItsMode) {
    // With a umask of 0 nothing is taken off the mode asked for at creation, so 0600 has to come
    // from the writer itself. The umask belongs to the whole process and is put back right after
    // the write.
    mode_t saved = umask(0);
    TIniFile ini(Path());
    ini.WriteString("S", "k", "v");
    umask(saved);
    EXPECT_EQ(FileMode(Path()), 0600);

    // Neither 0644 nor the later 0640 is the mode of a new file, so a write that replaced the file
    // without copying its mode would show up as 0600.
    ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
    ini.WriteString("S", "k", "w");
    EXPECT_EQ(FileMode(Path()), 0644);
    ASSERT_EQ(chmod(Path().c_str(), 0640), 0);
    ini.WriteInteger("S", "n", 1);
    EXPECT_EQ(FileMode(Path()), 0640);
    EXPECT_EQ(ReadFile(Path()), "[S]\nk=w\nn=1\n");
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"settings.ini"});
}

// A write changes what a write in place would: the file at the end of a link, which stays a
// link, and never a read-only file, which is refused and left as it was.
TEST_F(IniFileTest, WriteGoesThroughLinksAndNotIntoReadOnlyFiles) {
    namespace fs = std::filesystem;
    const std::string before = "; mine\n[S]\nk=1\n";
    const std::string after = "; mine\n[S]\nk=2\n";
    // Lies outside Folder(), so a change made through a link can be told from one made beside the
    // link.
    const std::string elsewhere = home_.Root() + "/elsewhere";
    struct {
        const char* what;
        // Runs inside the loop, after both folders have been emptied. It returns void because
        // ASSERT_EQ can only be used in such a function.
        std::function<void()> setUp;
        std::string holder;   // the file the change lands in
        std::string content;  // its text afterwards; empty: the write is refused
        int mode;             // its mode afterwards
    } cases[] = {
        {"read-only file",
         [&] {
             WriteFile(Path(), before);
             // The folder stays writable, so renaming a new file over this one would succeed in
             // spite of its mode. The refusal therefore needs a check of the file itself.
             ASSERT_EQ(chmod(Path().c_str(), 0444), 0);
         },
         Path(), "", 0444},
        {"link to a file beside it",
         [&] {
             WriteFile(Folder() + "/real.ini", before);
             ASSERT_EQ(chmod((Folder() + "/real.ini").c_str(), 0644), 0);
             // A relative target is resolved from the folder that holds the link, not from the
             // working directory.
             fs::create_symlink("real.ini", Path());
         },
         Folder() + "/real.ini", after, 0644},
        {"link to a link to a file in another folder",
         [&] {
             WriteFile(elsewhere + "/real.ini", before);
             ASSERT_EQ(chmod((elsewhere + "/real.ini").c_str(), 0640), 0);
             fs::create_symlink(elsewhere + "/hop.ini", Path());
             // This target counts from the folder of hop.ini. Resolving it from the first link's
             // folder would lead to ini/real.ini, which does not exist in this case.
             fs::create_symlink("real.ini", elsewhere + "/hop.ini");
         },
         elsewhere + "/real.ini", after, 0640},
        {"link to a file still to be made",
         [&] { fs::create_symlink("../elsewhere/new.ini", Path()); }, elsewhere + "/new.ini",
         "[S]\nk=2\n", 0600},
        {"link to a read-only file",
         [&] {
             WriteFile(elsewhere + "/real.ini", before);
             ASSERT_EQ(chmod((elsewhere + "/real.ini").c_str(), 0444), 0);
             fs::create_symlink(elsewhere + "/real.ini", Path());
         },
         elsewhere + "/real.ini", "", 0444},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& folder : {Folder(), elsewhere}) {
            // remove_all deletes a link itself and not its target, and accepts a path that does
            // not exist, as elsewhere does not in the first round.
            fs::remove_all(folder);
            fs::create_directory(folder);
        }
        c.setUp();
        // The state is recorded after setUp and before the write, because both the link and the
        // list of names must be the same afterwards.
        const bool linked = fs::is_symlink(Path());
        const std::set<std::string> entries = FolderEntries();
        TIniFile ini(Path());
        if (c.content.empty()) {
            try {
                ini.WriteString("S", "k", "2");
                ADD_FAILURE() << "the write went through";
            } catch (const EIniFileException& e) {
                // The message names the path the caller gave, even when the read-only file is the
                // target of a link.
                EXPECT_EQ(std::string(e.what()), "Unable to write to " + Path());
            }
            EXPECT_EQ(ReadFile(c.holder), before);
        } else {
            ini.WriteString("S", "k", "2");
            EXPECT_EQ(ini.ReadString("S", "k", kDefault), "2");
            EXPECT_EQ(ReadFile(c.holder), c.content);
        }
        EXPECT_EQ(FileMode(c.holder), c.mode);
        EXPECT_EQ(fs::is_symlink(Path()), linked);
        // Nothing added beside the link, and no temporary left beside the file.
        EXPECT_EQ(FolderEntries(), entries);
        // FolderEntries sees only the link's folder. A temporary made beside the target would be
        // here, and is looked for by a leading dot.
        for (const auto& entry : fs::directory_iterator(elsewhere))
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

// A UTF-8 byte-order mark is no part of the first line, and a write keeps it in front.
TEST_F(IniFileTest, AByteOrderMarkHidesNothingAndStays) {
    const std::string bom = "\xEF\xBB\xBF";
    // The mark counts only at the very start of the file. In the last row it stands before a later
    // [S], so that line is no header, k=1 stays untouched and a new [S] is appended. A file with
    // nothing but the mark is treated as empty, so its new section gets no blank line in front.
    struct {
        const char* what;
        std::string before;
        std::string after;  // once S/k is set to "v"
    } cases[] = {
        {"section first", bom + "[S]\r\nk=1\r\nn=2\r\n", bom + "[S]\r\nk=v\r\nn=2\r\n"},
        {"a new key in the first section", bom + "[S]\nn=2\n", bom + "[S]\nn=2\nk=v\n"},
        {"a new section after a blank first line", bom + "\n", bom + "\n[S]\nk=v\n"},
        {"nothing but the mark", bom, bom + "[S]\nk=v\n"},
        {"a mark further on is text", "[A]\n" + bom + "[S]\nk=1\n",
         "[A]\n" + bom + "[S]\nk=1\n\n[S]\nk=v\n"},
    };
    for (const auto& c : cases) {
        TIniFile ini = Ini(c.before);
        // The rows that begin with the marked header all store n=2. Finding it before any write
        // shows that the reader skips the mark.
        if (c.before.starts_with(bom + "[S]")) {
            EXPECT_EQ(ini.ReadString("S", "n", kDefault), "2") << c.what;
        }
        ini.WriteString("S", "k", "v");
        EXPECT_EQ(ReadFile(Path()), c.after) << c.what;
        EXPECT_EQ(ini.ReadString("S", "k", kDefault), "v") << c.what;
    }
}

TEST_F(IniFileTest, RefusedWriteRaisesUnableToWrite) {
    WriteFile(Folder() + "/plain", "a regular file");
    std::filesystem::create_directory(Folder() + "/folder.ini");
    const std::string names[] = {
        Folder() + "/plain/settings.ini",  // the folder is a regular file
        Folder() + "/folder.ini",          // the file is a folder
        Folder() + "/missing/settings.ini",
    };
    for (const std::string& name : names) {
        TIniFile ini(name);
        // A try block is used here because EXPECT_THROW checks only the type, and the message must
        // name the path as well.
        try {
            ini.WriteString("S", "k", "v");
            ADD_FAILURE() << "no exception for " << name;
        } catch (const EIniFileException& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + name);
        }
        EXPECT_THROW(ini.WriteInteger("S", "k", 1), EIniFileException) << name;
        EXPECT_THROW(ini.WriteBool("S", "k", true), EIniFileException) << name;
    }
    EXPECT_EQ(ReadFile(Folder() + "/plain"), "a regular file");
    // The missing folder must not have been created along the way, and no temporary may remain.
    // The next check looks inside folder.ini for the same reason.
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"folder.ini", "plain"}));
    EXPECT_TRUE(std::filesystem::is_empty(Folder() + "/folder.ini"));
}

// Text that could add lines of its own is refused before the file is touched.
TEST_F(IniFileTest, WriteRefusesTextThatWouldAddLines) {
    const std::string before = "[S]\r\nk=1\r\n";
    // A line break is refused in any of the three texts, and ']' in a section name. A key may not
    // contain '=', since a=b with value 1 would read back as key a with value b=1. Nor may its
    // first non-blank character be '[' or ';', which would turn the line into a header or a
    // comment.
    struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "k", "1\nEvil=2"},   {"S", "k", "1\r[Evil]"}, {"S", "k\n", "1"},
        {"S\r\n[Evil]", "k", "1"}, {"A]B", "k", "1"},       {"S", "a=b", "1"},
        {"S", "[x", "1"},          {"S", " \t[x]", "1"},    {"S", ";x", "1"},
        {"S", "  ;x", "1"},
    };
    for (const auto& c : cases) {
        TIniFile ini = Ini(before);
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), std::invalid_argument)
            << c.section << "/" << c.key << "=" << c.value;
        EXPECT_EQ(ReadFile(Path()), before);
        // This path does not exist yet, so the check has to come before the file is created, not
        // just before it is changed.
        TIniFile fresh(Folder() + "/fresh.ini");
        EXPECT_THROW(fresh.WriteString(c.section, c.key, c.value), std::invalid_argument);
        EXPECT_FALSE(FileExists(fresh.FileName()));
    }
    // Brackets and semicolons inside a key, and a section starting with '[', are harmless.
    TIniFile ini = Ini(before);
    // The key line becomes a]b;c=1, which starts with a letter and so is neither header nor
    // comment.
    ini.WriteString("[S", "a]b;c", "1");
    EXPECT_EQ(ini.ReadString("[S", "a]b;c", ""), "1");
}

}  // namespace
