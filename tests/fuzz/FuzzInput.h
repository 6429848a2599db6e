// The byte layouts of the fuzz inputs: a reader for the targets and a
// writer for the seed generator, so that both agree on every field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Reads little-endian numbers and texts off the input; past its end every
/// number is 0 and every text empty, so any input is a valid one.
class TFuzzReader {
 public:
  TFuzzReader(const uint8_t* data, size_t size) : FData(data), FLeft(size) {}

  uint64_t Number(int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes && FLeft > 0; ++i, ++FData, --FLeft)
      value |= static_cast<uint64_t>(*FData) << (8 * i);
    return value;
  }
  /// A text of at most 255 bytes, its length in the byte before it.
  std::string ShortText() { return Text(static_cast<size_t>(Number(1))); }
  /// Everything that is left.
  std::string Rest() { return Text(FLeft); }

 private:
  std::string Text(size_t size) {
    if (size > FLeft) size = FLeft;
    std::string text(reinterpret_cast<const char*>(FData), size);
    FData += size;
    FLeft -= size;
    return text;
  }

  const uint8_t* FData;
  size_t FLeft;
};

class TFuzzWriter {
 public:
  TFuzzWriter& Number(uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) Bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  TFuzzWriter& ShortText(const std::string& text) {
    Number(text.size(), 1);
    return Rest(text.substr(0, 255));
  }
  TFuzzWriter& Rest(const std::string& text) {
    Bytes.insert(Bytes.end(), text.begin(), text.end());
    return *this;
  }

  std::vector<uint8_t> Bytes;
};

// ---- The receive target --------------------------------------------------------
// identifier (2 bytes), sequence (2 bytes), stamp (4 bytes), the target's
// address (4 bytes), then the datagram as received. The ICMPv6 target's: the
// same with a 16-byte address, then the hop limit (1 byte) and the sender's
// address (16 bytes) before the message.

// ---- The formatter target ------------------------------------------------------
// options (1 byte: bit 0 "-s", bit 1 "-t", bit 2 both in capitals), the
// number of scripted probes (1 byte, modulo MaxScriptedProbes + 1), per probe
// its outcome (1 byte, modulo 5 as TScriptedKind) and duration (2 bytes, in
// units of 16 ms); syslog ID (4), syslog sequence (2), trace (4), count (4),
// date-time (4: seconds from 1900), total and available memory (8 each),
// available share (1, percent); then the texts SelfName,
// Version, HostName, Function, ClassName, Message, SQL, CallingFunction,
// Notes, up-time text and syslog message as short texts; the rest is the
// target.

inline constexpr int MaxScriptedProbes = 8;

enum TScriptedKind : uint8_t { skUp, skNoReply, skUnreachable, skTtlExpired, skFailure };

inline constexpr int DurationUnitMs = 16;
