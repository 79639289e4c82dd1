#pragma once

// A book's links to the outside: one chip per bookshop (the user's choice, else the country's
// defaults) and one per library portal that yields an address for the book, then a button that
// opens the links configuration. It follows the settings store.

#include <optional>

#include <QList>
#include <QString>
#include <QWidget>

#include "utils/translation_lookup.h"

class Book;
class PortalChip;
class QToolButton;
class ThemeProvider;

class BookLinkChips final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookLinkChips)

public:
    BookLinkChips(ThemeProvider& settings, TranslateFn translate, QWidget* parent = nullptr);

    void setBook(const Book& book);

    // What is shown, in order (tests).
    QList<PortalChip*> chips() const { return _chips; }
    QToolButton* configureButton() const { return _configure; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void rebuild();

    ThemeProvider& _settings;
    TranslateFn _translate;
    QString _isbn;
    QString _title;
    QList<PortalChip*> _chips;
    QToolButton* _configure = nullptr;
};
