/*
 * Picks the maker of a language's readings and hands it that language's own module index.
 */
#include "analyzers/languages/languages.h"

namespace railvane {

std::unique_ptr<LanguageReadings> make_language_readings(
    Language language, const ModuleIndexes& indexes) {
  switch (language) {
    case Language::JavaScript:
      return make_javascript_readings(indexes.js);
    case Language::Python:
      return make_python_readings(indexes.py);
  }
  // Reached only by a value without a case above; the caller then holds null.
  return nullptr;
}

}  // namespace railvane
