/*
 * Keeps typed settings in an INI file through QSettings. Setters store under an escaped key and
 * sync at once instead of leaving the write to the event loop; getters look up the same escaped
 * key and parse the text. The store in use sits in a static slot that instance() fills on first
 * use and setInstance replaces.
 */
#include "platform/preferences_store.h"

#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

namespace {

// Starts empty, so a store set before the first instance() call keeps the default file from being
// opened.
std::shared_ptr<PreferencesStore>& preferencesSlot() {
    static std::shared_ptr<PreferencesStore> store;
    return store;
}

// Keys may hold "/" or "\\" in principle; INI groups would split them, so they are escaped.
QString iniKey(const QString& key) {
    QString escaped = key;
    // The percent sign goes first, or the ones brought in by %2F and %5C would be escaped again.
    // The key "a/b%" becomes "a/b%25" and then "a%2Fb%25".
    escaped.replace(u'%', QStringLiteral("%25")).replace(u'/', QStringLiteral("%2F")).replace(u'\\', QStringLiteral("%5C"));
    return escaped;
}

}  // namespace

PreferencesStore& PreferencesStore::instance() {
    if (!preferencesSlot()) preferencesSlot() = std::make_shared<IniPreferencesStore>();
    return *preferencesSlot();
}

// A null store empties the slot, and the next instance() call builds the default one again.
// References handed out earlier may dangle afterwards.
void PreferencesStore::setInstance(std::shared_ptr<PreferencesStore> store) { preferencesSlot() = std::move(store); }

IniPreferencesStore::IniPreferencesStore(const QString& filePath)
    : _settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

IniPreferencesStore::~IniPreferencesStore() = default;

QString IniPreferencesStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/shelvio/preferences.ini");
}

// INI files keep every value as text, so the typed reads parse it back.
std::optional<bool> IniPreferencesStore::getBool(const QString& key) const {
    const QVariant value = _settings->value(iniKey(key));
    if (!value.isValid()) return std::nullopt;
    // A value set through this object may still be a real bool; one read from the file is text.
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    const QString text = value.toString();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    return std::nullopt;
}

std::optional<int> IniPreferencesStore::getInt(const QString& key) const {
    const QVariant value = _settings->value(iniKey(key));
    if (!value.isValid() || value.typeId() == QMetaType::Bool) return std::nullopt;
    bool ok = false;
    // The whole text must be an int in range: "12.5" reads as absent here, while getDouble accepts
    // it.
    const int number = value.toString().toInt(&ok);
    if (!ok) return std::nullopt;
    return number;
}

std::optional<double> IniPreferencesStore::getDouble(const QString& key) const {
    const QVariant value = _settings->value(iniKey(key));
    if (!value.isValid() || value.typeId() == QMetaType::Bool) return std::nullopt;
    bool ok = false;
    const double number = value.toString().toDouble(&ok);
    if (!ok) return std::nullopt;
    return number;
}

std::optional<QString> IniPreferencesStore::getString(const QString& key) const {
    const QVariant value = _settings->value(iniKey(key));
    if (!value.isValid()) return std::nullopt;
    // The type that was written is not checked, so an int 7 comes back as "7".
    return value.toString();
}

bool IniPreferencesStore::containsKey(const QString& key) const { return _settings->contains(iniKey(key)); }

void IniPreferencesStore::setBool(const QString& key, bool value) {
    _settings->setValue(iniKey(key), value);
    _settings->sync();
}

void IniPreferencesStore::setInt(const QString& key, int value) {
    _settings->setValue(iniKey(key), value);
    _settings->sync();
}

void IniPreferencesStore::setDouble(const QString& key, double value) {
    // The shortest text that parses back to the same double, so 0.1 is stored as "0.1" without
    // loss.
    _settings->setValue(iniKey(key), QString::number(value, 'g', QLocale::FloatingPointShortest));
    _settings->sync();
}

void IniPreferencesStore::setString(const QString& key, const QString& value) {
    _settings->setValue(iniKey(key), value);
    _settings->sync();
}

void IniPreferencesStore::remove(const QString& key) {
    _settings->remove(iniKey(key));
    _settings->sync();
}

void IniPreferencesStore::clear() {
    _settings->clear();
    _settings->sync();
}
