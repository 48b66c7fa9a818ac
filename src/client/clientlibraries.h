#pragma once
// The client program's panel libraries: each puts its factories into the
// shell's registry, and the video engine's players and image engine are wired
// in. The program's main calls this once after the application object exists,
// before the first log-on; so does every test that runs the whole program.

void registerclientlibraries();
