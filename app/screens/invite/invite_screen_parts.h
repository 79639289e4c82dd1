#pragma once

// The views of the invite screen: its loading and unavailable states, and the invitation itself
// (the QR card, the section titles and the note on where the invitation works).

#include <functional>

#include <QImage>
#include <QString>

#include "services/invite_payload.h"
#include "utils/translation_lookup.h"

class QWidget;

namespace invite_screen_parts {

// The link's code as the card draws it: level L, black square modules, a 10-pixel margin,
// `pixels` wide.
QImage qrImage(const QString& link, int pixels);

QWidget* loadingState(const TranslateFn& t, QWidget* parent);
QWidget* unavailableState(const TranslateFn& t, std::function<void()> retry, QWidget* parent);
// White in every theme: at most 320 wide, the code 200 square, the name under it.
QWidget* qrCard(const QString& link, const QString& libraryName, const TranslateFn& t, QWidget* parent);
QWidget* inviteContent(const invite_payload::InviteLinkData& data, bool reachableRemotely, const QString& libraryName,
                       const TranslateFn& t, QWidget* parent);

}  // namespace invite_screen_parts
