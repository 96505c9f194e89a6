#pragma once

#include <string>

#include <QString>

// The folder of the generated clips (TAVRIN_TEST_MEDIA_DIR), ending in "/".
QString TestMediaDir();
// A generated clip by file name; the test fails when it is missing.
QString TestMediaPath(const QString& name);

// Loads every codec library (the test fails when they do not load).
void LoadAllLibraries();
