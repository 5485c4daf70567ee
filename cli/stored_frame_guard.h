// A frame read in place is read from its file's pages as the run goes. When
// another program cuts the file short meanwhile, the next read of a page it
// lost raises SIGBUS; guarded, that ends the run with one line naming the
// file and the data error's status, and no output left behind.
#pragma once

#include <string>

#include "fits/fits_image.h"

// Guards the mapping of `stored`, read from the file `name`, until the
// process ends; a later call guards another frame instead. A SIGBUS at any
// other address keeps its default action.
void GuardStoredFrame(const std::string& name, const StoredSamples& stored);
