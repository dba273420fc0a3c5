// The keys of the build setting VIDORA_UPDATE_KEY, as the CMake function
// updexa_trust_keys() hands them to one target. Include only in a program's
// main file (each program of a build may be given its own keys).
#pragma once

#ifndef VIDORA_UPDATE_KEY
#define VIDORA_UPDATE_KEY ""
#endif

inline constexpr const char *kBuildUpdateKeys = VIDORA_UPDATE_KEY;
