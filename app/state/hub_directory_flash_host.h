#pragma once

// The directory holder in the flash messages' place for it: the library-name editor's push and
// the contact-card invitation read the real registration. The holder goes before the flash hosts
// when the application ends, so what is asked after that answers as the neutral host does.

#include <QPointer>

#include "state/flash_hosts.h"

class HubDirectoryProvider;

class HubDirectoryFlashAdapter final : public HubDirectoryFlashHost {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDirectoryFlashAdapter)

public:
    explicit HubDirectoryFlashAdapter(HubDirectoryProvider& hub, QObject* parent = nullptr);

    bool shouldInviteContactCard() const override;
    QCoro::Task<> syncDisplayName(QString name) override;

private:
    QPointer<HubDirectoryProvider> _hub;
};
