#pragma once
// Controls the terminal's windows need that Qt lacks, shaped after what the windows
// expect of them, with the placement rules and the look they are laid out and drawn
// with. Like Qt's own controls each exposes an accessible name and role, so screen
// readers and desktop automation see it by the caption a user sees.
#include "Aligner.h"
#include "Fonts.h"
#include "LampPanel.h"
#include "Panel.h"
#include "Place.h"
#include "PlainText.h"
#include "SpeedButton.h"
#include "Splitter.h"
#include "StatusBar.h"
#include "StringGrid.h"
#include "Style.h"
#include "Tag.h"
#include "ToggleSwitch.h"
