#pragma once

// The bodies of the book list without rows: the welcome view of an empty library, the empty
// state of a filter that matches nothing, and the failed load.

#include <functional>

#include <QWidget>

#include "utils/translation_lookup.h"

class PremiumEmptyState;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The welcome view: a book icon, "welcome_title", "welcome_subtitle" and the two first steps.
class BookListZeroState final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookListZeroState)

public:
    BookListZeroState(const TranslateFn& translate, QWidget* parent = nullptr);

signals:
    void scanRequested();
    void searchOnlineRequested();
};

// The list's empty state: a PremiumEmptyState rebuilt for each content.
class BookListEmptyState final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookListEmptyState)

public:
    explicit BookListEmptyState(QWidget* parent = nullptr);

    void present(const QString& title, const QString& message, const QString& icon, const QString& actionLabel,
                 std::function<void()> action);

    QString title() const;
    QString message() const;
    // Empty when no action is shown.
    QString actionLabel() const;
    void triggerAction();

private:
    QVBoxLayout* _layout = nullptr;
    PremiumEmptyState* _view = nullptr;
    QString _title;
    QString _message;
    QString _actionLabel;
    std::function<void()> _onAction;
};

// A load that failed with nothing to show: the failure's text and a way to try again, so that
// an unreachable library never passes for an empty one.
class BookListErrorState final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookListErrorState)

public:
    BookListErrorState(const TranslateFn& translate, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;
    QPushButton* retryButton() const { return _retry; }

signals:
    void retryRequested();

private:
    QLabel* _message = nullptr;
    QPushButton* _retry = nullptr;
};
