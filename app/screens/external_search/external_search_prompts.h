#pragma once

// The question the external search asks when the result to add has an ISBN that the library
// already holds: open the existing book, add a copy of it, or leave it.

#include <qcoro/qcorotask.h>

#include "screens/external_search/external_search_screen.h"

class Book;
class QWidget;

namespace external_search_prompts {

// Cancel when dismissed.
QCoro::Task<ExternalSearchScreen::DuplicateChoice> askDuplicate(QWidget* context, Book existing, TranslateFn translate);

}  // namespace external_search_prompts
