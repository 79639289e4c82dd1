#pragma once

// Book ids name cover files; only ids of letters, digits and hyphens may, so that no id can
// reach outside the covers folder.

#include <QString>

bool isSafeFileId(const QString& id);
