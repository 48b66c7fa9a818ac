#pragma once
// Hands the map frames what they ask of the running program: the main
// window's map editors and received reports.

// Fills mapframeservices() with calls on the main window that is running at
// the time of each call; while none runs they do nothing.
void registermapframeservices();
