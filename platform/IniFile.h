#pragma once
// INI profile files with the conventions of the Windows private-profile functions,
// which the settings files of both programs rely on.
//
// Reading:
//  - a UTF-8 byte-order mark in front of the file is skipped (and kept by a write);
//  - a file in UTF-16 behind its byte-order mark is read as UTF-8 text;
//  - section and key names match regardless of letter case; blanks around names and
//    values are trimmed; a line starting with ';' is a comment;
//  - a value in one pair of double or single quotes comes back without them;
//  - a key present with nothing after '=' yields "", not the default;
//  - a value is cut to at most kMaxValue characters;
//  - integers are decimal, or hexadecimal after "0x"/"0X" when longer than two
//    characters; anything else (also overflow of 32 bits) yields the default.
// Writing one key keeps every other section, key, comment and the line order, creates
// the file or the section when missing, and replaces the file atomically (temporary
// file in the same folder, fsync, rename). Where the path is a symbolic link, the file
// it points to is replaced, in that file's folder, but only when that file (or, for one
// not made yet, its folder) belongs to the user who saves, root included. A file that
// cannot be written in place (no write permission, or none at all for anyone) is not
// replaced, nor is a file of another user, whose owner the new file could not keep (root
// keeps it): the write fails. The first write of an object removes the temporary files that saves
// of this file left when they were killed. A failure leaves the old file untouched and is returned
// to the caller. Values are 8-bit text and written as they are.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
public:
    static constexpr std::size_t kMaxValue = 2047;

    explicit IniFile(std::string path);

    const std::string& path() const { return path_; }

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    int readInteger(std::string_view section, std::string_view key, int def) const;

    // True on success; on failure *error (when given) holds the reason.
    bool writeString(std::string_view section, std::string_view key, std::string_view value,
                     std::string* error = nullptr);
    bool writeInteger(std::string_view section, std::string_view key, int value,
                      std::string* error = nullptr);

    struct Entry {
        std::string_view section, key, value;
    };
    // Several keys in one replace of the file: its bytes are those that writing them one
    // by one, in this order, would give, but a reader (or a save killed half way) sees the
    // old file or the new one, never some keys changed. Nothing is written when one entry
    // cannot be stored.
    bool writeStrings(const std::vector<Entry>& entries, std::string* error = nullptr);

    // Whether a write could succeed as things are: the file (or the one a link points to)
    // may be replaced and its folder takes a temporary file. Creates nothing.
    bool canWrite(std::string* why = nullptr) const;

private:
    std::string path_;
    // The file as last read or written, split at '\n' (a CR of a CRLF ending stays on
    // its line, so untouched lines are written back byte for byte).
    mutable std::vector<std::string> lines_;
    mutable bool loaded_ = false;
    mutable bool crlf_ = false; // new lines get "\r\n" when the file already used it
    mutable bool bom_ = false;  // the file began with a UTF-8 byte-order mark
    bool cleaned_ = false;      // stale temporary files looked for
    // Re-reads the file; false (and *error) when it exists but cannot be read.
    bool load(std::string* error = nullptr) const;
};

// Integer rule of the profile functions, exposed for the callers that read numbers from
// other 8-bit text: decimal, or hexadecimal after "0x"/"0X" when longer than two
// characters; otherwise def.
int profileInteger(std::string_view text, int def);

} // namespace platform
