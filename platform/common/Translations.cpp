/*
 * Loads the Russian catalogue of Qt's base library and installs it in the application, which owns
 * it afterwards.
 */
#include "platform/common/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace zelor {

bool installQtTranslations(QCoreApplication& application) {
    // Russian whatever the system's language: the program speaks nothing else.
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // The parent is set before release() gives up ownership, so the translator is never without an
    // owner.
    translator->setParent(&application);
    QCoreApplication::installTranslator(translator.release());
    return true;
}

} // namespace zelor
