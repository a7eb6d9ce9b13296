#pragma once
// Short strings: texts of at most 255 bytes. The menu's texts are byte strings, as the file system
// reports them, so a file name in any encoding passes through unchanged; Qt only sees them for display.
#include <string>
#include <string_view>

inline constexpr std::size_t kShortStringMax = 255;

// Every place that builds a short string goes through here, so the 255 limit is applied in one way.
inline std::string Short(std::string_view text) {
    return std::string(text.substr(0, kShortStringMax));
}

// The letters a to z become capitals; every other byte stays as it is.
inline std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}
