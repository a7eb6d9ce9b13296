#pragma once
// TIniFile: the settings file, a plain text INI that a person can read and edit.
//
//   [Section]
//   Key=Value
//
// Values are stored byte for byte, with no quotes and no escapes. Section and key names match exactly,
// case counting; blanks around a key are ignored when reading. Lines starting with ';' or '#', unknown
// keys and other sections are kept as they are. A stored integer that is no decimal number or does not
// fit in 32 bits reads as the caller's default.
//
// The object keeps the file's lines in memory from the open on; every write replaces the whole file
// through a synced temporary in the same folder, so the file on disk is always either the old or the
// new content, and always what this object last wrote.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/errors.h"

class TIniFile {
public:
    // Creates a missing file (empty). Throws EIniFileError("Cannot open ini-file.").
    explicit TIniFile(const std::string& fileName);
    // Deletes the file when it is 0 bytes long.
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    // At most 255 bytes; the default when the key is missing.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue);
    std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t defaultValue);
    // Throws EIniFileError("Write Error.") when the file cannot be written or the text cannot stand on one
    // line; the file and the object then keep what they had.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);

    const std::string& FileName() const { return fileName_; }

private:
    void Save(const std::vector<std::string>& lines) const;

    std::string fileName_;
    // Without the '\n'; a '\r' of a CRLF file stays on its line.
    std::vector<std::string> lines_;
};
