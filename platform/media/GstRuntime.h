// GStreamer's set-up for the whole process, shared by every graph.
#pragma once

// Initialises GStreamer once; safe from any thread (a caller that comes
// while another thread runs it waits for it).
void EnsureGstInit();

// Starts EnsureGstInit on the side (TSideJob), so the first graph finds it
// done. Callable before the application object exists; further calls do
// nothing.
void WarmUpGst();
