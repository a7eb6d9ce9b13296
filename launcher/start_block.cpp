#include "launcher/start_block.h"

#include "platform/classlib/shortstr.h"

std::string BuildStartBlock(const std::string& programPath, const std::string& argument) {
    std::string block;
    if (!argument.empty()) {
        // The blank of the joined text becomes the NUL between path and argument.
        std::string joined = Short(programPath + ' ' + argument);
        if (joined.size() > programPath.size() + 1) {
            joined[programPath.size()] = '\0';
            block = std::move(joined);
            block.push_back('\0');
        }
    }
    if (block.empty()) {
        block = Short(programPath);
        block.push_back('\0');
    }
    block.push_back('\0');
    return block;
}
