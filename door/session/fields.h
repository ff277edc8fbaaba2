// Reading a DOS text file by fields and by lines, with the door's own rules.
// Lines may end with CR LF, LF or CR; a ^Z ends the file. Used for the
// configuration file, the drop file and MACROS.DEF.
// (This replaces the former platform/text_reader.h: field reading is the
// door's convention, so it lives in the door. Implementation: fields.cpp.)
#pragma once

#include <cstddef>
#include <string>

namespace door {

class FieldReader {
 public:
  explicit FieldReader(std::string bytes);

  // A field: blanks before it skipped; a value in double quotes runs to the
  // next quote (not past the line end) and may hold commas, the rest up to the
  // comma or line end is skipped; otherwise it runs to the next comma or the
  // line end, blanks included; tabs and line feeds dropped. The comma or line
  // end that closes it is consumed. At the end of the file: empty.
  std::string ReadField();
  // The rest of the current line, unchanged; the line end is consumed.
  std::string ReadLine();
  bool AtEnd() const;
  // Whole lines left from the current position (a last line without a line
  // end counts).
  int LinesLeft() const;

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

// A text read from a file for showing (a name, a macro's expansion): its
// control bytes (0x00 to 0x1F, DEL) taken out, so nobody who can write the
// file can drive the caller's terminal with it, and every byte left is one
// cell on the screen. Bytes from 0x80 up are code page 437 letters and stay.
std::string WithoutControls(const std::string& text);

}  // namespace door
