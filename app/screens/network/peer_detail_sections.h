#pragma once

// The parts of the peer page, each built from what the page knows: the header (avatar, name,
// caption, node id, chips) and the connection card (encryption, last contact, relay, website,
// the shared contact card).

#include <functional>
#include <optional>

#include "models/contact_card.h"
#include "models/hub_profile.h"
#include "models/library_relation.h"
#include "utils/translation_lookup.h"

class QWidget;

namespace peer_detail_parts {

QWidget* header(const LibraryRelation& relation, const TranslateFn& translate, std::function<void()> onCopyNodeId, QWidget* parent);

// Whether the connection card has anything to show.
bool showsInfoCard(const LibraryRelation& relation, const std::optional<HubProfile>& profile, const ContactCard& card);
// `context` is where links open and copies are confirmed.
QWidget* infoCard(const LibraryRelation& relation, const std::optional<HubProfile>& profile, const ContactCard& card,
                  const TranslateFn& translate, QWidget* context, QWidget* parent);

}  // namespace peer_detail_parts
