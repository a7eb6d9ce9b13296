// Arbitrary bytes as the start of the query buffer: the walk must neither crash nor hang, and every row's
// path must come from those bytes (the rest of the buffer is zero, so no text can run on past them).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "process_table/process_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TStringList list;
    BuildProcessList(list, [&](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, void* buffer,
                               std::uint32_t bufferSize) {
        std::memcpy(buffer, data, size < bufferSize ? size : bufferSize);
        return 0u;
    });
    for (int i = 0; i < list.Count(); ++i) {
        const std::string row = list.Get(i);
        const std::size_t bar = row.find('|');
        if (bar == std::string::npos || row.size() - bar - 1 > size) __builtin_trap();
    }
    return 0;
}
