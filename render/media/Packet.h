#pragma once
// A compressed packet carried from an input to an output without being looked into.

#include <memory>

struct AVPacket;

struct PacketFree {
  void operator()(AVPacket* packet) const;
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// An empty packet; throws std::bad_alloc.
PacketPtr AllocatePacket();
