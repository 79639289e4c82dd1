#pragma once

// The stable colour seed of a book, and the colours and sizes derived from it, so that the same
// book looks the same in every view and on every run.

#include <cstdint>

#include <QString>

class Book;

// A 32-bit text hash that gives the same value on every run (31 x h + UTF-16 unit).
int32_t stableTextHash(const QString& text);

// The id's hash (1 when it is 0), else the ISBN's, else the hash of "title|author" (1 when 0).
// May be negative: users take its absolute value.
int32_t bookColorSeed(const Book& book);

// |seed| without overflow for the smallest integer.
uint32_t seedMagnitude(int32_t seed);

// The one colour (ARGB) of a book's generated cover in every view (card, grid, spine, book page):
// one of eight deep shades that white text reads on, picked by |seed| modulo 8.
uint32_t generatedCoverArgb(int32_t seed);
