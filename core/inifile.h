#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

// Raised when a write cannot be carried out; the message is "Unable to write to <file name>".
class EIniFileException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a first look at a whole INI file found.
struct TIniFileCheck {
    enum class TState { Missing, Usable, Unreadable, NotText };
    TState State = TState::Missing;
    // Unreadable: the system's reason ("Permission denied"); NotText: what is wrong with the
    // bytes ("it holds a NUL byte"). Empty otherwise.
    std::string Reason;
};

// An INI file with the reading rules of the Windows private-profile functions, so that files
// written by hand for the Windows edition read the same here:
// - section and key names compare case-insensitively (ASCII); blanks around keys and values are
//   ignored; a value in a matching pair of single or double quotes loses them;
// - the first matching section, and in it the first matching key, wins;
// - a missing file, section or key gives the default, and reading never creates the file;
// - a UTF-8 byte-order mark at the start is no part of the first line.
// Each call opens the file, handles one key and lets the file go again: nothing is cached, so
// changes by hand or by another object show at the next call.
//
// A write keeps every other byte of the file (a byte-order mark too) and replaces it atomically;
// through a symbolic link it replaces the file the link points to, and a read-only file is
// refused as a write in place would be ("Unable to write to ..."). Section, key and value
// text that could add lines of its own to the file is refused with std::invalid_argument before
// the file is touched: the text may come from outside (message identifiers from the network).
class TIniFile {
  public:
    explicit TIniFile(std::string FileName) : FFileName(std::move(FileName)) {}

    const std::string& FileName() const { return FFileName; }

    // At most kMaxValueLength characters (UTF-8 sequences are never cut).
    std::string ReadString(const std::string& Section, const std::string& Key,
                           const std::string& Default) const;
    // Decimal with an optional sign, or hexadecimal after "0x"/"0X" (up to 32 bits, taken as a
    // signed 32-bit value: 0xFFFFFFFF reads as -1). Anything else gives `Default`.
    int ReadInteger(const std::string& Section, const std::string& Key, int Default) const;
    // Read as an integer; any non-zero value is true.
    bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;

    // Reads the whole file once, so that a caller about to read many keys can tell a broken
    // file from a missing one (text from a UTF-16 editor, a folder in its place) and say so once.
    // Text in another 8-bit code page counts as text: files written for the Windows edition are.
    TIniFileCheck Check() const;

    void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
    void WriteInteger(const std::string& Section, const std::string& Key, int Value);
    // Written as "1" or "0".
    void WriteBool(const std::string& Section, const std::string& Key, bool Value);

    // Why `Key` would be refused by a write, or nothing: for a caller that makes keys from
    // outside text and would rather leave one out than fail.
    static std::optional<std::string> KeyProblem(const std::string& Key);

    static constexpr std::size_t kMaxValueLength = 2047;

  private:
    std::string FFileName;
};
