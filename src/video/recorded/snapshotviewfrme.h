#pragma once
// The snapshot scanner: asks a vehicle's recorder for still pictures across a
// time span or along a trip and shows them in a grid.

// Registers the scanner as the shell's snapshot scan panel (the program calls
// it at start).
void registersnapshotscan();
