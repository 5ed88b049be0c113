/*
 * Supplies the version text compiled into the program and takes the build number off such texts.
 */
#include "Version.h"

#include "IniFile.h"

namespace core {

std::string_view VersionText() {
    return SONGTIDY_VERSION;
}

int BuildNumberOf(std::string_view versionText) {
    std::size_t dot = versionText.rfind('.');
    std::string_view last =
        dot == std::string_view::npos ? versionText : versionText.substr(dot + 1);
    return ParseInteger(last).value_or(0);
}

} // namespace core
