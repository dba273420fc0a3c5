// GStreamer's set-up for the whole process, shared by every graph.
#pragma once

typedef struct _GstCaps GstCaps;
typedef struct _GstQuery GstQuery;

// Initialises GStreamer once; safe from any thread (a caller that comes
// while another thread runs it waits for it).
void EnsureGstInit();

// Starts EnsureGstInit on the side (TSideJob), so the first graph finds it
// done. Callable before the application object exists; further calls do
// nothing.
void WarmUpGst();

// Answers a caps query with caps (taken over), cut to the query's filter.
void AnswerCapsQuery(GstQuery *query, GstCaps *caps);
