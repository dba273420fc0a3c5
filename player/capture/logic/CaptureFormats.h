// The format a capture device keeps when the user has chosen none.
#pragma once

#include "TCaptureDevices.h"

class TAudioSources;

// A camera's current format; for a sound server's source the server's own
// sample format of it (not the first of the many its caps allow). The test
// devices are set to the first format they offer. Null when the device
// offers nothing.
TCaptureFormat DeviceOwnFormat(const TCaptureDevice &device, TAudioSources &sources);
