#pragma once

// The scan screen's questions: the invalid ISBN, the typed ISBN, leaving a batch, a book already
// in the library, and a book the sources do not know. Each is a function of the screen's
// dependencies, so tests answer them; the defaults are these dialogs.

#include <functional>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class Book;
class QWidget;

namespace scan_prompts {

enum class InvalidChoice { Cancel, EnterManually, AddManually };
enum class ExistingChoice { Skip, AddCopy };

struct Prompts {
    std::function<QCoro::Task<InvalidChoice>(QWidget* context)> invalidBarcode;
    // The text as typed; nothing when cancelled or empty.
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context)> isbnInput;
    std::function<QCoro::Task<bool>(QWidget* context, int batchSize)> confirmDiscard;
    std::function<QCoro::Task<ExistingChoice>(QWidget* context, Book book)> existingBook;
    // True: add the book by hand.
    std::function<QCoro::Task<bool>(QWidget* context, QString isbn, bool offline)> notFound;
};

// The dialogs, in the given language; a set member of `custom` replaces its dialog.
Prompts withDialogs(TranslateFn translate, Prompts custom = {});

}  // namespace scan_prompts
