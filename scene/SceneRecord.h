#pragma once

#include "record/Record.h"
#include "scene/Scene.h"

namespace fieldpot {

// The scene's record, true layout, ray geometry, camera and label image
// (labelImage of its maps).
Record recordOf(const Scene& scene);

}  // namespace fieldpot
