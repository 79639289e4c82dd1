#pragma once

// Locations and query keys that more than one coroutine navigates with. Coroutine bodies take
// their texts from functions: string literals inside them trip the compiler.

#include <QString>

QString kScanRoute();
QString kAddRoute();
QString kSearchRoute();
QString kBooksPrefix();
QString kIsbnKey();
