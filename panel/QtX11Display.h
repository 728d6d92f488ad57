// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#ifdef ZOL_HAVE_X11
typedef struct _XDisplay Display;

// The X display that Qt's window system connection uses, for the few things Qt does not do
// itself (window manager hints, the owner's frame, XKB's lock indicators). nullptr when Qt runs
// on any other platform, and under the offscreen one, where the interface may exist with no
// display behind it.
Display* qtX11Display();
#endif
