#pragma once
// How each frame is keyed on its way from a file to an output.

#include "matte/Keyer.h"
#include "render/BackdropSource.h"
#include "render/Pipeline.h"
#include "render/media/InputFile.h"
#include "render/media/OutputFile.h"

// keyer's frames over backdrop (null for none), written to output. Where source and output share
// a planar YUV format, the composite is made in it: the keyed frame needs no conversion back, and
// what stays keeps the source's own pixels; source then reads its frames' planes too. The step
// refers to all four, which must outlive it.
KeyStep KeyInto(Keyer& keyer, BackdropSource* backdrop, InputFile& source,
                const OutputFile& output);
