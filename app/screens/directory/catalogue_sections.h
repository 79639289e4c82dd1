#pragma once

// The parts of a directory library's catalogue page: the library's profile header with its
// website and contact, the views for a library not followed or still waiting for approval, the
// centred message views, and the grid of the catalogue's books with the "new" ribbon.

#include <functional>
#include <memory>

#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include "corewire/records/core_hub.h"
#include "models/contact_card.h"
#include "models/hub_profile.h"
#include "utils/translation_lookup.h"

class BookCoverGrid;
class BookListModel;
class QPushButton;
class ThemeProvider;

namespace book_filters {
class BookListIndex;
}

// The library as the directory shows it: avatar, name, place, book count, then its website and
// the way to reach it.
class CatalogueProfileHeader final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CatalogueProfileHeader)

public:
    CatalogueProfileHeader(const HubProfile& profile, const ContactCard& card, bool pairedPeer, TranslateFn translate,
                           const ThemeProvider* theme, QWidget* parent = nullptr);

    // Null when not shown.
    QPushButton* websiteLink() const { return _website; }
    QWidget* contactButton() const { return _contact; }
    QWidget* noteRow() const { return _note; }

private:
    QPushButton* _website = nullptr;
    QWidget* _contact = nullptr;
    QWidget* _note = nullptr;
};

// Lock, "directory_catalog_not_following" and the follow button.
class CatalogueNotFollowingView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CatalogueNotFollowingView)

public:
    CatalogueNotFollowingView(bool requiresApproval, const TranslateFn& translate, QWidget* parent = nullptr);
    QPushButton* followButton() const { return _follow; }

signals:
    void followRequested();

private:
    QPushButton* _follow;
};

namespace catalogue_views {

// A centred icon (64) in `color` above a text; with `action`, a filled button under them.
QWidget* centredMessage(const QString& icon, const QColor& color, const QString& text, QWidget* parent,
                        const QString& actionIcon = {}, const QString& actionText = {},
                        std::function<void()> action = {});

}  // namespace catalogue_views

// The catalogue's books as cover tiles; new entries carry a red "NEW" ribbon over their top-left
// corner. A tap (or Enter) on a tile opens that entry.
class CatalogueEntryGrid final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CatalogueEntryGrid)

public:
    CatalogueEntryGrid(TranslateFn translate, ThemeProvider* theme, QWidget* parent = nullptr);
    ~CatalogueEntryGrid() override;

    // `entries` in their order, those of `fresh` marked new (same length).
    void setEntries(QList<corewire::CoreCatalogEntry> entries, QList<bool> fresh);
    const QList<corewire::CoreCatalogEntry>& entries() const { return _entries; }
    BookCoverGrid* grid() const { return _grid; }
    BookListModel* model() const { return _model; }
    // The ribbon text as painted.
    QString ribbonText() const { return _ribbon; }
    bool isMarkedNew(int row) const { return row >= 0 && row < _fresh.size() && _fresh.at(row); }

signals:
    void entryOpened(const corewire::CoreCatalogEntry& entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class RibbonLayer;

    BookListModel* _model;
    BookCoverGrid* _grid;
    RibbonLayer* _ribbons;
    QList<corewire::CoreCatalogEntry> _entries;
    QList<bool> _fresh;
    QString _ribbon;
};
