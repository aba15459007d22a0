// Command lines: the input is split at NUL bytes into arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TarnwickCLIKit/CLICommand.h"

// Hands each input to the argument parser as a list and, if parsing fails, reads the error message
// too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Starting with one string keeps back() valid; a trailing NUL adds a final empty argument.
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    const auto parsed = tarnwick::CLIParser::parse(arguments);
    if (!parsed) (void)parsed.error().message;
    return 0;
}
