#pragma once

// The copies of one book (route "/books/:id/copies"): a card per copy with its status, price
// and notes; adding, editing and deleting copies. A copy that is lent cannot be deleted.

#include <functional>
#include <memory>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/copy.h"
#include "utils/translation_lookup.h"

class CopyRepository;
class ShellNavigator;
class ThemeProvider;
class QVBoxLayout;

// The copy sheet and the delete question, behind an interface so tests script the answers.
class BookCopiesPrompts {
public:
    virtual ~BookCopiesPrompts() = default;
    // The sheet's answer map, or nothing when cancelled.
    virtual QCoro::Task<std::optional<QJsonObject>> copySheet(QWidget* context, std::optional<Copy> copy) = 0;
    virtual QCoro::Task<bool> confirmDelete(QWidget* context) = 0;
};

class BookCopiesScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookCopiesScreen)

public:
    struct Dependencies {
        CopyRepository* copies = nullptr;
        const ThemeProvider* theme = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // Unset: the widgets.
        std::shared_ptr<BookCopiesPrompts> prompts;
    };

    BookCopiesScreen(QString bookId, QString bookTitle, Dependencies deps, QWidget* parent = nullptr);

    const QList<Copy>& copies() const { return _copies; }
    bool isLoading() const { return _isLoading; }
    int loadsDone() const { return _loadsDone; }

    QCoro::Task<> fetchCopies();
    QCoro::Task<> addCopy();
    QCoro::Task<> editCopy(Copy copy);
    QCoro::Task<> deleteCopy(QString copyId);
    // Whether the copy may be deleted: not while it is lent.
    static bool canDelete(const Copy& copy);

signals:
    void rebuilt();

private:
    void rebuild();
    QWidget* buildCard(const Copy& copy, int position, QWidget* parent);
    QString tr_(const QString& key) const;
    void spawn(QCoro::Task<> task);
    BookCopiesPrompts& prompts();

    QString _bookId, _bookTitle;
    Dependencies _deps;
    QList<Copy> _copies;
    bool _isLoading = true;
    int _loadsDone = 0;
    QPointer<QWidget> _body;
    QVBoxLayout* _bodyHolder = nullptr;
};
