// Arbitrary bytes as the start of the query buffer: the walk must neither crash, hang nor build a row longer
// than a short string.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "process_table/process_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TStringList list;
    BuildProcessList(list, [&](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, void* buffer,
                               std::uint32_t bufferSize) {
        std::memcpy(buffer, data, size < bufferSize ? size : bufferSize);
        return 0u;
    });
    for (int i = 0; i < list.Count(); ++i) {
        if (list.Get(i).size() > 255) __builtin_trap();
    }
    return 0;
}
