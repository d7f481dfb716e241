#pragma once
// How the process keeps its memory, tuned for per-frame images.

// Both programs create and release frame-sized blocks on every frame: the window program's keying
// two planes, the render every frame in flight. By default glibc gives such blocks back to the
// system on release and faults fresh pages in on the next frame, which costs about a millisecond
// a frame at 1080p; this keeps released blocks up to 32 MiB in the process for reuse.
void KeepFrameBuffersInProcess();
