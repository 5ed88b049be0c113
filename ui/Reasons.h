#pragma once

#include "Reason.h"

#include <QString>

// A reason in the window's language: its words are here and nowhere else.
QString ReasonText(const songtidy::tags::Reason& reason);
