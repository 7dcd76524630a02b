/*
 * Defines the abstract picture reader's virtual destructor out of line, anchoring its vtable here.
 */
#include "thumbnails/PictureSource.h"

PictureSource::~PictureSource() = default;
