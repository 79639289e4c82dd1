#pragma once

// Looking for other libraries by a text ("/peers/search"): each one found says whether it is
// connected (browse it), asked (sent) or new (send a connection request). In native mode the
// search answers at once with nothing, so the screen shows its empty state.

#include <optional>

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/peer.h"
#include "utils/translation_lookup.h"

class AppContext;
class QLabel;
class QLineEdit;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;
class ShellAppBarSlot;

class SearchPeerScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchPeerScreen)

public:
    explicit SearchPeerScreen(AppContext& context, QWidget* parent = nullptr);
    ~SearchPeerScreen() override;

    QLineEdit* field() const { return _field; }
    const QList<Peer>& peers() const { return _peers; }
    bool searching() const { return _searching; }
    const std::optional<QString>& error() const { return _error; }
    // Searches started.
    int searches() const { return _searches; }
    QCoro::Task<> search(QString text);
    QCoro::Task<> connectTo(Peer peer);

private:
    QString tr_(const char* key) const;
    void showResults();

    AppContext& _context;
    TranslateFn _translate;
    ShellAppBarSlot* _appBar = nullptr;
    QLineEdit* _field = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _errorLabel = nullptr;
    QStackedWidget* _body = nullptr;
    QWidget* _empty = nullptr;
    QVBoxLayout* _cards = nullptr;
    QWidget* _list = nullptr;
    QList<Peer> _peers;
    bool _searching = false;
    std::optional<QString> _error;
    int _searches = 0;
};
