// How many threads a software video decoder gets for a stream.
#pragma once

// One thread per 1280x720 at 30 frames a second of the stream's pixel rate
// (rounded up), at least 1 and at most cores; a stream whose frame rate is
// not known counts as 30 a second. More threads than the picture needs
// only add to the start (each is made and joined) and to the CPU spent.
int DecoderThreads(int width, int height, double fps, int cores);
