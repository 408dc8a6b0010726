#pragma once
// The language backends, one source file each.

#include <memory>

#include "analyzers/languages/language_backend.h"

namespace railvane {

std::unique_ptr<LanguageReadings> make_javascript_readings(
    const JsModuleIndex& index);
std::unique_ptr<LanguageReadings> make_python_readings(
    const PyModuleIndex& index);

}  // namespace railvane
