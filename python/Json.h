#pragma once

#include <nlohmann/json.hpp>

#include "python/Bindings.h"

namespace fieldpot {

// A result of the library's one schema (eval/ResultJson.h,
// learn/TrainingJson.h) as Python values: objects become dicts, arrays
// lists, numbers int or float (+infinity stays inf), except the arrays of
// kNumpyKeys, which become numpy arrays. Call it with the GIL held.
py::object pythonOf(const nlohmann::json& json);

}  // namespace fieldpot
