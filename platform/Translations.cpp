/*
 * Picks the interface language and swaps the installed translators to match. The current language
 * and both translators are function statics, because Qt keeps only a pointer to an installed
 * translator and the object has to outlive the call.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace platform {

QString ChosenLanguage(const QString& setting) {
    // " EN " becomes "en"; an empty or unknown setting falls through to the locale.
    const QString chosen = setting.trimmed().toLower();
    if (chosen == u"zh" || chosen == u"en")
        return chosen;
    return QLocale().language() == QLocale::Chinese ? QStringLiteral("zh") : QStringLiteral("en");
}

namespace {
QString& Current() {
    static QString current = QStringLiteral("zh");
    return current;
}
} // namespace

QString CurrentLanguage() {
    return Current();
}

void UseLanguage(const QString& language) {
    static std::unique_ptr<QTranslator> program, qt;
    static bool first = true;
    QString& current = Current();
    // The current language starts as "zh", so without the first flag an initial call for "zh"
    // would return here and Qt's Chinese texts would not be loaded.
    if (language == current && !first)
        return;
    first = false;
    for (auto* translator : {&program, &qt}) {
        if (*translator)
            QCoreApplication::removeTranslator(translator->get());
        translator->reset();
    }
    current = language;
    const QString qtName = language == u"zh" ? QStringLiteral("qtbase_zh_CN") : QString();
    if (!qtName.isEmpty()) {
        qt = std::make_unique<QTranslator>();
        if (qt->load(qtName, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qt.get());
    }
    if (language != u"zh") {
        program = std::make_unique<QTranslator>();
        if (program->load(QStringLiteral(":/i18n/songtidy_") + language))
            QCoreApplication::installTranslator(program.get());
    }
}

} // namespace platform
