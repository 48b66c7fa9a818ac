#pragma once
// The search and route side panel of the map frames.

// Registers what the map frames ask of this library: the web address look-up
// of the map point info panel.
void registergooglemapfuncframe();
