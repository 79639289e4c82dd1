/*
 * Wraps the leaderboard card and feeds it from the games backend. A fetch starts on construction,
 * when the card asks for a refresh, and when the Modules setting changes while gamification is on
 * and nothing has loaded. refresh() hands the answer to the card and shows the host, which starts
 * hidden.
 */
#include "widgets/controls/network_leaderboard_host.h"

#include <QDebug>
#include <QVBoxLayout>

#include "backends/games_backend.h"
#include "corewire/records/core_gamification.h"
#include "state/theme_provider.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/network_leaderboard_card.h"

NetworkLeaderboardHost::NetworkLeaderboardHost(GamesBackend& games, ThemeProvider& settings, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _games(games), _settings(settings) {
    setObjectName(QStringLiteral("networkLeaderboardHost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    NetworkLeaderboardCard::Options options;
    options.translate = std::move(translate);
    options.onRefresh = [this] { zone::spawn(refresh()); };
    _card = new NetworkLeaderboardCard(std::move(options), this);
    layout->addWidget(_card);
    setVisible(false);
    _settings.onChange(ThemeProvider::Setting::Modules, this, [this] {
        if (!_settings.networkGamificationEnabled()) {
            hide();
        } else if (!_loaded) {
            zone::spawn(refresh());
        } else {
            show();
        }
    });
    zone::spawn(refresh());
}

QCoro::Task<> NetworkLeaderboardHost::refresh() {
    if (!_settings.networkGamificationEnabled()) co_return;
    // The host can be destroyed while the fetch is awaited, so this pointer is checked before a
    // member is touched again.
    QPointer<NetworkLeaderboardHost> self(this);
    ++_running;
    std::optional<corewire::CoreLeaderboardResponse> answer;
    try {
        answer = co_await _games.refreshLeaderboard();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Leaderboard fetch failed: ") + errorText(std::current_exception());
    }
    if (!self) co_return;
    --_running;
    // A failed fetch leaves the card's earlier data and the host's visibility as they were.
    if (!answer) co_return;
    std::optional<QString> lastRefreshed;
    if (answer->lastRefreshed) lastRefreshed = QString::fromStdString(*answer->lastRefreshed);
    _card->setData(network_leaderboard::entriesOf(*answer, _settings.libraryName()), lastRefreshed);
    _loaded = true;
    // The setting is read again because it may have been switched off during the fetch.
    setVisible(_settings.networkGamificationEnabled());
}
