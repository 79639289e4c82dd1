#pragma once

// The busy mark of one directory action, removed with a notification however the action ends.

#include <QPointer>
#include <QSet>
#include <QString>

#include "state/hub_directory_provider.h"

class HubBusyMark final {
public:
    HubBusyMark(HubDirectoryProvider* provider, QSet<QString>& busy, QString key)
        : _provider(provider), _busy(busy), _key(std::move(key)) {
        _busy.insert(_key);
    }
    ~HubBusyMark() {
        if (!_provider) return;
        _busy.remove(_key);
        emit _provider->changed();
    }
    HubBusyMark(const HubBusyMark&) = delete;
    HubBusyMark& operator=(const HubBusyMark&) = delete;

private:
    QPointer<HubDirectoryProvider> _provider;
    QSet<QString>& _busy;
    QString _key;
};
