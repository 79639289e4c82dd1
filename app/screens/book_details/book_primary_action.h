#pragma once

// The one large button of a book's page: the most likely next step for the book.

#include <optional>

#include <QString>

enum class BookPrimaryAction { giveBack, markFinished, acquire, startReading, none };

// First rule that applies: a copy borrowed from someone else is given back; a book being read is
// finished; a wished book not owned is acquired; a book without status (or to read) is started.
BookPrimaryAction primaryActionForBook(bool onLoan, bool owned, const std::optional<QString>& readingStatus);
