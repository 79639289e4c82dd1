#include "screens/directory/discover_card.h"

DiscoverCard::DiscoverCard(HubProfile profile, AppContext& context, QWidget* parent)
    : QWidget(parent), _profile(std::move(profile)), _context(context) {}

DiscoverCard::~DiscoverCard() = default;
