// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A second seam of the serial layer's shim library (see ComShim.h): a device whose driver
// ignores a request for another speed, as many do for a rate they cannot make. tcsetattr on it
// applies the rest of the request and keeps the speed the device has; the call still succeeds,
// and only reading the settings back shows the refusal. Every other device, and the device
// while the seam is off, go through to the system unchanged.

#ifdef __cplusplus
extern "C" {
#endif

// Makes the character device at path keep its speed from now on. Returns 0, or -1 when path
// cannot be examined.
int zolShimKeepSpeed(const char* path);
// Lets speed changes through again.
void zolShimAllowSpeedChange(void);

#ifdef __cplusplus
}
#endif
