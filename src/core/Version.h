#pragma once

#include <QString>

// "v", major, ".", minor, "  build ", revision: shown on the title window and
// recorded in VersionHistory at every start.
inline QString versionText() {
    return QStringLiteral("v%1.%2  build %3")
        .arg(LUMAROTH_VERSION_MAJOR)
        .arg(LUMAROTH_VERSION_MINOR)
        .arg(LUMAROTH_VERSION_PATCH);
}
