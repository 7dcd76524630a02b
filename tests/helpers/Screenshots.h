#pragma once

#include <QString>

// Saves the whole X screen as <build>/screenshots/<name>.png for a person to look at.
void saveScreenshot(const QString &name);
