#pragma once
// The menu's own drawings: the maker's wordmark on the link button, the placeholder
// of the application picture and the program icon.
#include <QImage>

QImage wordmarkGlyph();      // 80 x 19, blue letters on transparent
QImage placeholderPicture(); // 32 x 32, 16 colours
QImage programIcon();        // 32 x 32, 16 colours
