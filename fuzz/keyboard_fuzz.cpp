// The sysop's key decoding on arbitrary terminal bytes, for the terminal
// types the door meets: every key is one byte or NUL + scan code, decoding
// ends, and the keys do not depend on how the bytes were split into reads.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "platform/posix/keyboard.h"

namespace {

using fuzzing::Require;

const char* const kTerms[] = {"xterm",  "xterm-256color", "rxvt-unicode", "linux", "vt220",
                              "screen", "tmux-256color",  "dumb",         ""};

std::string Joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& key : keys) out += key + "|";
  return out;
}

// Keys until the decoder has nothing more; `force` takes a waiting sequence.
void Drain(posix::KeyDecoder& decoder, std::vector<std::string>& keys, bool force,
           std::size_t bound) {
  for (;;) {
    std::string key = decoder.Next(false);
    if (key.empty() && force && decoder.Partial()) key = decoder.Next(true);
    if (key.empty()) return;
    Require(key.size() == 1 || (key.size() == 2 && key[0] == '\0'),
            "a key that is neither a byte nor NUL + scan code", key);
    keys.push_back(key);
    Require(keys.size() <= bound, "the decoder gives more keys than bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const char* term = kTerms[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTerms) - 1)];
  const bool utf8 = in.ConsumeBool();
  std::vector<std::string> reads;
  std::string all;
  while (in.remaining_bytes() > 0) {
    reads.push_back(in.ConsumeRandomLengthString(64));
    all += reads.back();
  }
  const std::size_t bound = all.size() + 1;

  posix::KeyDecoder whole(term, utf8);
  const std::vector<std::string> once = whole.DecodeAll(all);
  for (const std::string& key : once) {
    Require(key.size() == 1 || (key.size() == 2 && key[0] == '\0'),
            "a key that is neither a byte nor NUL + scan code", key);
  }
  Require(once.size() <= bound, "the decoder gives more keys than bytes");
  Require(!whole.Partial(), "a sequence is still waiting after the wait passed");

  // The same bytes in several reads, each read taken as far as it goes.
  posix::KeyDecoder split(term, utf8);
  std::vector<std::string> keys;
  for (const std::string& read : reads) {
    split.Feed(read);
    Drain(split, keys, false, bound);
  }
  Drain(split, keys, true, bound);
  Require(Joined(keys) == Joined(once), "the keys depend on how the bytes were read",
          Joined(keys) + " vs " + Joined(once));
  return 0;
}
