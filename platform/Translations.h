#pragma once

#include <QString>

namespace platform {

// The language the program speaks: "zh" or "en" as the settings name it, else Chinese for a
// Chinese locale and English for every other.
QString ChosenLanguage(const QString& setting);

// Puts the program's translation for `language` in place ("zh" needs none: the program's own
// texts are Chinese), with Qt's own for the same language so its buttons and dialogs match.
// A later call replaces what an earlier one installed.
void UseLanguage(const QString& language);
// The language last put in place ("zh" until another is).
QString CurrentLanguage();

} // namespace platform
