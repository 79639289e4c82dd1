#pragma once

// The busy mark of one directory action, removed with a notification however the action ends.

#include <QPointer>
#include <QSet>
#include <QString>

template <typename Holder>
class HubBusyMark final {
public:
    HubBusyMark(Holder* holder, QSet<QString>& busy, QString key) : _holder(holder), _busy(busy), _key(std::move(key)) {
        _busy.insert(_key);
    }
    ~HubBusyMark() {
        if (!_holder) return;
        _busy.remove(_key);
        emit _holder->changed();
    }
    HubBusyMark(const HubBusyMark&) = delete;
    HubBusyMark& operator=(const HubBusyMark&) = delete;

private:
    QPointer<Holder> _holder;
    QSet<QString>& _busy;
    QString _key;
};
