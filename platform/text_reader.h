// Reading a DOS text file by fields and by lines. Lines may end with CR LF,
// LF or CR; a ^Z ends the file.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class TextReader {
 public:
  explicit TextReader(std::string bytes);

  // A field: blanks before it skipped; a value in double quotes runs to the
  // next quote and may hold commas; otherwise it runs to the next comma or the
  // line end, blanks included; tabs and line feeds dropped. The comma or line
  // end that closes it is consumed. At the end of the file: empty.
  std::string ReadField();
  // The rest of the current line, unchanged; the line end is consumed.
  std::string ReadLine();
  bool AtEnd() const;

 private:
  bool AtLineEnd() const;
  void SkipLineEnd();
  std::string text_;
  std::size_t pos_ = 0;
};

}  // namespace platform
