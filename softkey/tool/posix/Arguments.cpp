#include "tool/Arguments.h"

namespace softkey::tool {

// The bytes as given: whether they are UTF-8 is checked where they are used.
std::vector<std::string> TextArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

void BinaryStandardOutput() {}

}  // namespace softkey::tool
