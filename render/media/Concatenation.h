#pragma once
// Files of the same streams copied one after another into one, as FFmpeg's remuxing example
// copies a file: no packet is decoded, only its times rescaled to the output's stream.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/media/Formats.h"

// The container's own tags. Throws MediaError (reading) when the file cannot be opened.
ContainerTags ReadTags(const std::string& path);

// Every packet of parts, in order, into path in the container the name shown calls for (the
// final name, which messages use too). Each part must carry the first's streams with the same
// codecs and parameters: a MediaError (reading) names the one that does not. eachPacket is called
// after each packet with the video packets copied so far, and may throw to stop. Returns them.
int64_t Concatenate(const std::vector<std::string>& parts, const std::string& path,
                    const std::string& shown, const std::function<void(int64_t)>& eachPacket);
