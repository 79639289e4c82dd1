#pragma once

// A number of stars as the locale writes it: no fraction digit when there is none to show, at
// most one (3, 3.5 in English, 3,5 in French).

#include <QString>

QString formatStarRating(const QString& localeTag, double stars);
