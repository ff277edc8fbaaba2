// Code page 437 and Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The Unicode character a DOS screen shows for a byte (0x01-0x1F as glyphs).
char32_t Cp437ToUnicode(std::uint8_t byte);
// The byte for a Unicode character, or '?' when code page 437 has none.
std::uint8_t UnicodeToCp437(char32_t ch);
// Writes a character's UTF-8 form at `out` (room for 4 bytes); gives its length.
std::size_t EncodeUtf8(char32_t ch, char* out);
void AppendUtf8(std::string& out, char32_t ch);

}  // namespace platform
