#pragma once

#include <QWidget>

#include "models/hub_profile.h"

class AppContext;

// One library of the directory on the Discover tab: who it is, its place and the follow control.
class DiscoverCard : public QWidget {
    Q_OBJECT
public:
    DiscoverCard(HubProfile profile, AppContext& context, QWidget* parent = nullptr);
    ~DiscoverCard() override;

    const HubProfile& profile() const { return _profile; }

private:
    HubProfile _profile;
    AppContext& _context;
};
