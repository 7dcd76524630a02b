/*
 * Declares the dark palette setup and the reloadable style sheet.
 */
#pragma once

extern const char *const styleSheetFile;

void applyDarkPalette();
void reloadStyleSheet();
