#include "platform/classlib/errors.h"

#include <cstdio>
#include <dlfcn.h>
#include <exception>
#include <new>

namespace {

std::optional<std::uint32_t> OffsetInExecutable(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return std::nullopt;
    // Only the main program's own code gives an offset addr2line can resolve against the executable.
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&OffsetInExecutable), &self) == 0 ||
        self.dli_fbase != info.dli_fbase) {
        return std::nullopt;
    }
    auto offset =
        reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    return static_cast<std::uint32_t>(offset);
}

} // namespace

__attribute__((noinline)) Exception::Exception(const std::string& message) : std::runtime_error(message) {
    // The return address lies just behind the call; one byte back lands inside the raising instruction.
    auto* ret = static_cast<const char*>(__builtin_extract_return_addr(__builtin_return_address(0)));
    address_ = OffsetInExecutable(ret - 1);
}

std::string FormatCodeAddress(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "$%08X", address);
    return text;
}

ErrorReport DescribeCurrentException() {
    try {
        throw;
    } catch (const Exception& e) {
        return {e.what(), e.Address()};
    } catch (const std::bad_alloc&) {
        return {"Out of memory", std::nullopt};
    } catch (const std::exception& e) {
        return {e.what(), std::nullopt};
    } catch (...) {
        return {"Unknown error", std::nullopt};
    }
}
