#pragma once

// The parts of the peer catalogue page around its books: the directory header of the library,
// the line telling where the books come from and how old they are, and the empty and offline
// views.

#include <functional>
#include <optional>

#include <QFrame>
#include <QString>
#include <QWidget>

#include "models/contact_card.h"
#include "models/hub_profile.h"
#include "utils/translation_lookup.h"

class QLabel;
class QPushButton;
struct PeerCatalogueState;
class ThemeProvider;

// The library as the directory shows it: avatar, name, place, number of books, website and the
// way to reach it.
class PeerDirectoryHeader final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerDirectoryHeader)

public:
    PeerDirectoryHeader(HubProfile profile, std::optional<ContactCard> card, QString peerName, int64_t totalBooks,
                        TranslateFn translate, const ThemeProvider* theme, QWidget* parent = nullptr);

    QString countText() const;
    // Null when not shown.
    QWidget* websiteRow() const { return _website; }
    QWidget* contactButton() const { return _contact; }
    QWidget* noteRow() const { return _note; }

private:
    QLabel* _count = nullptr;
    QWidget* _website = nullptr;
    QWidget* _contact = nullptr;
    QWidget* _note = nullptr;
};

class PeerStalenessBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerStalenessBar)

public:
    PeerStalenessBar(TranslateFn translate, QWidget* parent = nullptr);
    // `reachedAt`: where live requests go (the label tells the local network from the internet).
    void update(const PeerCatalogueState& state, const QString& reachedAt, const QDateTime& now);

    QString sourceLabel() const;
    QString ageText() const;
    QString progressText() const;
    QString iconName() const { return _iconName; }

private:
    TranslateFn _translate;
    QLabel* _icon;
    QLabel* _source;
    QLabel* _age;
    QLabel* _progress;
    QString _iconName;
};

namespace peer_catalogue_views {

// The empty view: "no_books_found", the sync button, and why nothing shows.
QWidget* emptyView(const PeerCatalogueState& state, const TranslateFn& translate, std::function<void()> sync,
                   QWidget* parent);
// The offline view, with "retry" unless the relay is being read.
QWidget* offlineView(const PeerCatalogueState& state, const TranslateFn& translate, std::function<void()> retry,
                     QWidget* parent);
// A skeleton of shelves under "connecting_via_relay".
QWidget* relaySkeleton(const TranslateFn& translate, QWidget* parent);

}  // namespace peer_catalogue_views
