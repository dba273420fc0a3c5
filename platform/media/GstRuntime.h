// GStreamer's set-up for the whole process, shared by every graph.
#pragma once

// Initialises GStreamer once; safe from any thread (a caller that comes
// while another thread runs it waits for it).
void EnsureGstInit();

// Starts EnsureGstInit on the side (TSideJob), so the first graph finds it
// done. Callable before the application object exists; further calls do
// nothing.
void WarmUpGst();

// Loads the decoder collection on the side, once per process: the largest
// cost of a first open (it maps about a hundred libraries), done while the
// first pipeline is still finding its stream's type. Not at process start:
// mapping libraries holds the loader's lock, which the window system's
// plugins need too.
void LoadDecodersOnTheSide();
