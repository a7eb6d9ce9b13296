#pragma once
// TIniFile: the settings file, a plain text INI that a person can read and edit.
//
//   [Section]
//   Key=Value
//
// Values are stored byte for byte, with no quotes and no escapes. Section and key names match exactly,
// case counting; blanks around a key are ignored when reading. A UTF-8 byte-order mark at the start is
// read past. Lines starting with ';' or '#', unknown keys and other sections are the file's own business.
// A stored integer that is no decimal number or does not fit in 32 bits reads as the caller's default.
//
// The file may be edited by others while the object is open, so the object holds no file between calls:
// reads come from the text read at the open (or written last), and each write reads the file as it is
// on disk, changes its one key and keeps every other byte. A file found gone or empty at a write is
// written whole again from that text. The new text reaches the disk whole or not at all, through a synced
// temporary in the file's folder that then takes the file's place (written in place only where the
// folder takes no temporary or the old file's ACL cannot be carried over), with the old file's owner,
// group, permission bits, ACL and extended attributes, never a set-ID or sticky bit. A symbolic link is
// followed only when it is the user's own. The folder is the one opened at the open, wherever it has
// been moved since.
//
// The text is held as one string and searched by scanning, so memory and time grow with the file's size
// and nothing else.
#include <cstdint>
#include <string>

#include "platform/classlib/errors.h"

class TIniFile {
public:
    // Creates nothing: a missing file reads as empty. Throws EIniFileError("Cannot open ini-file.") for a
    // name that is no readable plain file, a dangling link or another user's link, and for a missing file
    // whose folder would not take it.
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
    // line; the file and the object then keep what they had. The first write that succeeds makes the file.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);

    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
    // The settings file's folder as the open found it, and the file's name in it.
    int folder_ = -1;
    std::string name_;
    // The file's bytes as last read or written.
    std::string text_;
};
