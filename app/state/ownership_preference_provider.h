#pragma once

// Which books the own library shows by ownership, and whether the user once declined to mark a
// book as owned.

#include <optional>

#include <QObject>
#include <QString>

class PreferencesStore;

class OwnershipPreferenceProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OwnershipPreferenceProvider)

public:
    explicit OwnershipPreferenceProvider(PreferencesStore& store, QObject* parent = nullptr);

    // "library", "not_owned" or "all"; absent means not chosen (readers treat it as "library").
    const std::optional<QString>& ownershipScope() const { return _ownershipScope; }
    bool ownershipDeclined() const { return _ownershipDeclined; }

    void load();
    void setScope(const std::optional<QString>& scope);
    void markOwnershipDeclined();

signals:
    void changed();

private:
    PreferencesStore& _store;
    std::optional<QString> _ownershipScope;
    bool _ownershipDeclined = false;
};
