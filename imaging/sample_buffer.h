// Image-sized sample buffers. A frame's buffers are tens or hundreds of
// megabytes, and faulting them in 4 KB pages costs more than the work done
// on them; these ask the kernel for transparent huge pages first.
#pragma once

#include <cstddef>

#include "imaging/image.h"

// Room for `count` samples, left unset for the caller to fill whole, in huge
// pages where the kernel gives them, their pages faulted in from every
// thread of the current oneTBB arena.
FrameSamples SampleBuffer(std::size_t count);
