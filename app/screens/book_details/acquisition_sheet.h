#pragma once

// Where to get a book not owned: the network's libraries that hold it, the user's library
// portals and bookshops that can find it, then how it was come by: borrowed, bought, or (for a
// book not wished yet) added to the wish list. Closing it any other way answers nothing.

#include <optional>

#include <QDialog>

#include "screens/book_details/book_action_prompts.h"

class Book;
class QBoxLayout;

class AcquisitionSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AcquisitionSheet)

public:
    // The hooks build the sections above the outcomes; an unset one leaves its section out.
    AcquisitionSheet(const Book& book, bool offerWishlist, TranslateFn translate, QWidget* parent = nullptr,
                     const BookActionPrompts::AcquisitionHooks& hooks = {});
    // The outcome of the result code the sheet closed with.
    static std::optional<AcquireOutcome> outcomeOf(int code);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeButtons();
    QWidget* _outcomeBox = nullptr;
    QBoxLayout* _outcomes = nullptr;
};
