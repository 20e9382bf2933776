#include "install/command_rules.h"

#include <string>

#include "common/fixed_text.h"

namespace velora {

bool FormTableCommand(char* out, size_t outSize, const char* folder, const char* entry) {
    std::string entryText(entry);
    size_t blank = entryText.find(' ');
    std::string program = entryText.substr(0, blank);
    std::string rest = blank == std::string::npos ? std::string() : entryText.substr(blank);
    std::string command = "\"" + std::string(folder) + program + "\"" + rest;
    return CopyText(out, outSize, command.c_str());
}

}  // namespace velora
