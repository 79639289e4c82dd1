#pragma once

// What the acceptance page and the scan view share when they connect to an inviting library:
// the values read from a normalised invitation, the check that it is not this library's own,
// the banner for the new peer and the text of a failure.

#include <exception>
#include <optional>

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include "backends/peers_backend.h"
#include "utils/translation_lookup.h"

class FlashMessageProvider;

namespace invite_connect {

// Why the payload cannot be used (a field of the wrong type), or nothing.
std::optional<QString> payloadError(const QVariantMap& payload);
// "name", else "Shelvio".
QString libraryNameOf(const QVariantMap& payload);
// "url" with "http://" put in front unless it has a scheme; none when absent or empty.
std::optional<QString> urlOf(const QVariantMap& payload);
// "url" as it is ("" when absent).
QString rawUrlOf(const QVariantMap& payload);
PeerIdentity identityOf(const QVariantMap& payload);
// Both "relay_url" and "mailbox_id" present.
bool hasRelayCredentials(const QVariantMap& payload);
// The invitation carries this library's own Ed25519 key.
bool isOwnInvitation(const QJsonObject& ownConfig, const QVariantMap& payload);
// Stands in for a peer id the core did not give: stable for the run.
int urlHashCode(const QString& url);

// The text a failed connection shows: "Exception: " and the translated reason for a refusal of
// the core or the peer, the failure's own text otherwise.
QString failureText(const std::exception_ptr& error, const TranslateFn& translate);

}  // namespace invite_connect
