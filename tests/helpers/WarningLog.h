#pragma once

#include <QStringList>

// Keeps every warning logged from now on, from any thread (the decoder workers' messages come
// on a thread of their pool's), and passes each on to the handler installed before (Qt Test's).
void keepWarnings();
// The warnings kept so far, oldest first.
QStringList keptWarnings();
