#pragma once
// The stored-video library's registration with the shell.

// Registers the stored-video list, the request panel as the row of the
// video-download list and the day panel of the single-asset view (the program
// calls it at start).
void registervideorecorded();
