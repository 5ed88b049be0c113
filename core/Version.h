#pragma once

#include <string>
#include <string_view>

namespace core {

// The program's own version text, "1.2.2.90".
std::string_view VersionText();
// The last dot-separated part of a version text as a number ("1.2.2.90" gives 90); a text
// without a dot is taken whole, and one that is no number gives 0.
int BuildNumberOf(std::string_view versionText);

} // namespace core
