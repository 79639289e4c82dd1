#pragma once

// The search of books across all connected libraries (route "/network-search"): a query field,
// then the prompt, a progress ring, the found books with the library holding each, or the
// no-results note. From a found book the user asks its library to lend it.

#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "screens/network/search/network_search.h"
#include "utils/translation_lookup.h"

class HubDirectoryProvider;
class LendingBackend;
class PeersBackend;
class PeerCatalogueBackend;
class NetworkSearchResultsModel;
class NetworkSearchResultsView;
class QAction;
class QLineEdit;
class QStackedWidget;
class ShellAppBarSlot;

class NetworkSearchScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkSearchScreen)

public:
    struct Dependencies {
        PeersBackend* peers = nullptr;
        PeerCatalogueBackend* catalogues = nullptr;
        LendingBackend* lending = nullptr;
        TranslateFn translate;
        // Whether a confirmation also asks for this library's contact card, and the sheet that
        // edits it; without the directory, neither.
        HubDirectoryProvider* hub = nullptr;
        // The libraries' deadlines (tests strike them by hand); unset: 5 seconds each.
        NetworkSearch::ArmDeadline armDeadline;
    };

    enum class Body { prompt, loading, results, noResults };

    explicit NetworkSearchScreen(Dependencies deps, QWidget* parent = nullptr);
    ~NetworkSearchScreen() override;

    QLineEdit* queryField() const { return _query; }
    QAction* clearAction() const { return _clear; }
    NetworkSearchResultsView* resultsView() const { return _resultsView; }
    NetworkSearchResultsModel* resultsModel() const { return _model; }
    NetworkSearch& search() const { return *_search; }
    Body body() const;
    bool searched() const { return _searched; }
    // Searches and requests not finished yet.
    int runningTasks() const { return *_running; }

    // What submitting the field runs, and the request button of a result.
    QCoro::Task<> performSearch(QString query);
    QCoro::Task<> requestBook(int row);

private:
    void clearQuery();
    void showBody();
    QWidget* buildPrompt();
    QWidget* buildCentredNote(const QString& icon, const QString& text, const char* name);

    Dependencies _deps;
    std::unique_ptr<NetworkSearch> _search;
    ShellAppBarSlot* _appBar = nullptr;
    QLineEdit* _query = nullptr;
    QAction* _clear = nullptr;
    QStackedWidget* _stack = nullptr;
    QWidget* _prompt = nullptr;
    QWidget* _loadingPage = nullptr;
    QWidget* _noResults = nullptr;
    NetworkSearchResultsModel* _model = nullptr;
    NetworkSearchResultsView* _resultsView = nullptr;
    bool _loading = false;
    bool _searched = false;
    // Only the latest search's answer is shown.
    int _generation = 0;
    std::shared_ptr<int> _running = std::make_shared<int>(0);
};
