#pragma once

// The process-wide key/value store of small settings with typed values (bool, int, double,
// string). Behind an interface so tests can point it at a temporary file.

#include <memory>
#include <optional>

#include <QString>

class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    // Absent when the key is missing or holds a value that does not read as the asked type.
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual std::optional<int> getInt(const QString& key) const = 0;
    virtual std::optional<double> getDouble(const QString& key) const = 0;
    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual bool containsKey(const QString& key) const = 0;

    virtual void setBool(const QString& key, bool value) = 0;
    virtual void setInt(const QString& key, int value) = 0;
    virtual void setDouble(const QString& key, double value) = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
    // Every key of every part of the application.
    virtual void clear() = 0;

    // The store the application uses; created on first use over the default INI file.
    static PreferencesStore& instance();
    // Replaces the process-wide store (tests hand in one over a temporary file).
    static void setInstance(std::shared_ptr<PreferencesStore> store);
};

class QSettings;

// An INI file; by default "preferences.ini" under the XDG config folder's "shelvio" folder.
class IniPreferencesStore final : public PreferencesStore {
public:
    explicit IniPreferencesStore(const QString& filePath = defaultFilePath());
    ~IniPreferencesStore() override;

    static QString defaultFilePath();

    std::optional<bool> getBool(const QString& key) const override;
    std::optional<int> getInt(const QString& key) const override;
    std::optional<double> getDouble(const QString& key) const override;
    std::optional<QString> getString(const QString& key) const override;
    bool containsKey(const QString& key) const override;

    void setBool(const QString& key, bool value) override;
    void setInt(const QString& key, int value) override;
    void setDouble(const QString& key, double value) override;
    void setString(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    void clear() override;

private:
    std::unique_ptr<QSettings> _settings;
};
