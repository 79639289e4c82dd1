#pragma once

// What the local-network lists show while this library keeps off the local network ("Share on
// my local network" switched off): nobody can be found there, and a button switches it on.

#include <functional>

#include <QFrame>

#include "utils/translation_lookup.h"

class QPushButton;

class LocalSharingNotice final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalSharingNotice)

public:
    LocalSharingNotice(const TranslateFn& translate, std::function<void()> onTurnOn, QWidget* parent = nullptr);
    QPushButton* turnOnButton() const { return _turnOn; }

private:
    QPushButton* _turnOn = nullptr;
};
