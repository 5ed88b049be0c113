#pragma once

#include "Reason.h"

#include <string>

namespace cli {
// A reason in the command line's words (English): they are here and nowhere else.
std::string ReasonText(const songtidy::tags::Reason& reason);
} // namespace cli
