#pragma once
// The access code that unlocks the service panel: 8270, unless the file
// ServiceCode.txt in the folder of the settings files holds another code of
// four digits on its one line. The code is kept in memory only: never
// written to the settings files or to a log.
#include <QString>

// Reads the code file of `folder`; a missing file, one that is not a small
// regular file or one that does not hold four digits leaves the default.
void loadServiceCode(const QString& folder);
// The code in force.
const QString& serviceCode();
// Name of the code file.
inline constexpr const char* kServiceCodeFile = "ServiceCode.txt";
