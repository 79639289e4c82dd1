#pragma once

// The two banners at the top of the My network tab: the invitation to share a link (until the
// user closes it) and the connection requests waiting for an answer.

#include <functional>

#include "screens/network/my_network/my_network_parts.h"

class QPushButton;
class QToolButton;

// The whole card shares the invitation; its close button dismisses it.
class InviteBanner final : public TapCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InviteBanner)

public:
    InviteBanner(const TranslateFn& translate, std::function<void()> onShare, std::function<void()> onDismiss,
                 QWidget* parent = nullptr);
    QToolButton* closeButton() const { return _close; }

private:
    QToolButton* _close = nullptr;
};

class PendingBanner final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PendingBanner)

public:
    PendingBanner(int count, const TranslateFn& translate, std::function<void()> onReview, QWidget* parent = nullptr);
    QPushButton* reviewButton() const { return _review; }

private:
    QPushButton* _review = nullptr;
};
