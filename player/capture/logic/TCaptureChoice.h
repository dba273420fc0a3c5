// What the options dialog has chosen for the capture commands of this run.
#pragma once

#include <QString>

#include "TCaptureDevices.h"

struct TCaptureChoice {
  // Both device lists hold at least one device (the availability rule).
  bool available = false;
  TCaptureDevice video;
  TCaptureDevice audio;
  // The chosen formats' caps; empty: the device keeps its own.
  QString videoCaps;
  QString audioCaps;
  // The audio input the capture switches on (a port of the audio device's
  // sound source); empty: the inputs stay as they are.
  QString audioPort;
};
