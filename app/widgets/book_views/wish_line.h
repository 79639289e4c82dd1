#pragma once

// Under a book's status on its page: who in the household wishes the book, and, when it is
// wished only through its wish flag, a button to drop that wish.

#include <functional>

#include <QWidget>

#include "utils/translation_lookup.h"

class Book;

class WishLine final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WishLine)

public:
    // Whether the page places the line for `book`.
    static bool shows(const Book& book);
    // The text of the line.
    static QString text(const Book& book, const TranslateFn& translate);

    WishLine(const Book& book, std::function<void()> onRemove, const TranslateFn& translate, QWidget* parent = nullptr);
};
