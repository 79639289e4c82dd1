#pragma once

// The one rule by which covers of books that are not owned are drawn almost without colour and
// badged, wherever a cover is shown.

#include <array>

class Book;

enum class OwnershipMark { none, notOwned, wishedNotOwned };

// none for an owned, borrowed or lent book; wishedNotOwned for a wished one; else notOwned.
OwnershipMark ownershipMarkOf(const Book& book);
// The ownership mark, except that a card already showing the "wanting" status pill needs no
// second badge for it.
OwnershipMark badgeMarkOf(const Book& book, bool statusShown);
// A 4 x 5 colour matrix (rows red, green, blue, alpha; columns r, g, b, a, offset) keeping 15 %
// of the saturation.
std::array<double, 20> saturationMatrix();
