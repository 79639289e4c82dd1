/*
 * Holds one sort choice in memory and announces its changes through a signal without arguments, so
 * listeners read the new values from the getters.
 */
#pragma once

// The own book list's sort field and direction, remembered across runs.

#include <QObject>

#include "utils/sort_order.h"

class PreferencesStore;

class SortPreferenceProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SortPreferenceProvider)

public:
    explicit SortPreferenceProvider(PreferencesStore& store, QObject* parent = nullptr);

    SortBy sortBy() const { return _sortBy; }
    SortDir sortDir() const { return _sortDir; }

    void load();
    void setSortBy(SortBy sortBy);
    void setSortDir(SortDir sortDir);

signals:
    void changed();

private:
    // Kept by reference, so the store must outlive this object.
    PreferencesStore& _store;
    SortBy _sortBy = SortBy::author;
    SortDir _sortDir = SortDir::asc;
};
