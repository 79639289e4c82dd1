#pragma once

// The games hub (/games): one card per game the user has switched on; a card goes to its game.

#include <QStringList>
#include <QWidget>

#include "utils/translation_lookup.h"

class AppContext;
class QVBoxLayout;
class ShellAppBarSlot;

class GamesHubScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GamesHubScreen)

public:
    explicit GamesHubScreen(AppContext& context, QWidget* parent = nullptr);
    // The routes of the cards shown, in order.
    QStringList cardRoutes() const { return _routes; }

private:
    void rebuild();

    AppContext& _context;
    TranslateFn _tr;
    ShellAppBarSlot* _appBar = nullptr;
    QVBoxLayout* _cards = nullptr;
    QStringList _routes;
};
