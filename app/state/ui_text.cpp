#include "ui_text.h"

#include "services/translation_service.h"

namespace ui_text {

namespace {
QString& current() {
    static QString tag = QStringLiteral("en");
    return tag;
}
}  // namespace

void setLanguage(const QString& languageTag) { current() = languageTag; }
QString language() { return current(); }
QLocale locale() { return QLocale(current()); }

QString translated(const char* key, const char* english) { return translatedIn(current(), key, english); }

QString translatedIn(const QString& languageTag, const char* key, const char* english) {
    // The service falls back to English itself; the given text covers translations not loaded.
    const QString name = QString::fromLatin1(key);
    const QString text = TranslationService::translateByLocale(languageTag, name);
    return text != name ? text : QString::fromUtf8(english);
}

}  // namespace ui_text
