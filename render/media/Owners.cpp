/*
 * Allocation turns FFmpeg's null result into std::bad_alloc, so the owners handed out here are
 * never empty.
 */
#include "render/media/Owners.h"

#include <new>

void PacketFree::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}

FramePtr AllocateFrame() {
  FramePtr frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  return frame;
}

PacketPtr AllocatePacket() {
  PacketPtr packet(av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  return packet;
}
