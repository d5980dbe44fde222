#pragma once
// Portraits for the demonstration site: a simple drawn doctor's picture per card number, so that
// the display's photo column shows pictures of both formats it reads.

#include <string>

namespace triage::tools {

enum class PhotoFormat { kBmp, kJpeg };

// Draws a portrait (2 : 3, no text) whose colours follow `seed` and saves it at `utf8_path` in
// `format`. Raises Error when the file cannot be written.
void WritePortrait(const std::string& utf8_path, unsigned seed, PhotoFormat format);

}  // namespace triage::tools
