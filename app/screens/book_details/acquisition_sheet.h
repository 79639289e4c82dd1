#pragma once

// The sheet that asks how a book not owned was come by: borrowed, bought, or (for a book not
// wished yet) added to the wish list. Closing it any other way answers nothing.

#include <optional>

#include <QDialog>

#include "screens/book_details/book_action_prompts.h"

class Book;
class QBoxLayout;

class AcquisitionSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AcquisitionSheet)

public:
    // `network`: the section of the libraries holding the book, above the outcomes.
    AcquisitionSheet(const Book& book, bool offerWishlist, TranslateFn translate, QWidget* parent = nullptr,
                     const BookActionPrompts::NetworkSection& network = {});
    // The outcome of the result code the sheet closed with.
    static std::optional<AcquireOutcome> outcomeOf(int code);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButtons();
    QBoxLayout* _outcomes;
};
