#pragma once
// How the process keeps its memory, tuned for per-frame images.

// The keying creates and releases two frame-sized planes on every frame. By default glibc gives
// such blocks back to the system on release and faults fresh pages in on the next frame, which
// costs about a millisecond a frame at 1080p; this keeps released blocks up to 32 MiB in the
// process for reuse.
void KeepFrameBuffersInProcess();
