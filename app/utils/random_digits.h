#pragma once

#include <QString>

// `count` decimal digits from the system's random source, for tokens that must not be guessed
// (never the clock).
QString randomDigits(int count);
