// Helpers of the decoder tests: an in-memory archive reader, a host that collects the output,
// a bit writer with a small Deflate encoder for hand-made streams, and a ZIP reader that finds
// an entry's raw data and sets an input source up at it the way the extraction does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/inflate.h"
#include "codec/input.h"
#include "codec/lzma.h"

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Deterministic test data.
inline Bytes RandomBytes(size_t size, uint32_t seed) {
  Bytes data(size);
  for (auto& b : data) {
    seed = seed * 1664525 + 1013904223;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return data;
}

// Text-like data: words from a small vocabulary with punctuation and line breaks.
inline Bytes TextBytes(size_t size, uint32_t seed) {
  static const char* const words[] = {"the",      "archive", "entry", "window", "code",   "length",
                                      "of",       "and",     "data",  "table",  "stream", "bits",
                                      "distance", "a",       "copy",  "into",   "block",  "output"};
  Bytes data;
  data.reserve(size + 16);
  while (data.size() < size) {
    seed = seed * 1664525 + 1013904223;
    const char* word = words[(seed >> 16) % (sizeof(words) / sizeof(words[0]))];
    data.insert(data.end(), word, word + strlen(word));
    data.push_back((seed >> 8) % 11 == 0 ? '\n' : ' ');
  }
  data.resize(size);
  return data;
}

// Binary-like data: little-endian records with slowly changing fields and some noise.
inline Bytes BinaryBytes(size_t size, uint32_t seed) {
  Bytes data;
  data.reserve(size + 16);
  uint32_t counter = 0;
  while (data.size() < size) {
    seed = seed * 1664525 + 1013904223;
    uint32_t fields[4] = {counter++, 0x00401000u + (counter & 0xFF) * 16, seed >> 28, seed};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(fields);
    data.insert(data.end(), p, p + ((seed >> 20) % 3 == 0 ? 16 : 12));
  }
  data.resize(size);
  return data;
}

// Serves a byte vector from a position, at most chunk bytes per read.
class MemoryReader : public InputReader {
 public:
  MemoryReader(const Bytes& data, size_t position = 0, uint32_t chunk = INPUT_BUFFER_SIZE)
      : data(data), position(position), chunk(chunk) {}
  uint32_t ReadInput(uint8_t* buffer, uint32_t size) override {
    size_t n = size < chunk ? size : chunk;
    if (n > data.size() - position) n = data.size() - position;
    memcpy(buffer, data.data() + position, n);
    position += n;
    reads++;
    return uint32_t(n);
  }
  const Bytes& data;
  size_t position;
  uint32_t chunk;
  int reads = 0;
};

class CollectHost : public InflateHost {
 public:
  int FlushOutput(const uint8_t* data, uint32_t size) override {
    output.insert(output.end(), data, data + size);
    flushes.push_back(size);
    return flushResult;
  }
  void ReportProgress() override {
    progress++;
    if (cancelAfterBlocks > 0 && progress >= cancelAfterBlocks) cancel = true;
  }
  bool CancelRequested() override { return cancel; }
  Bytes output;
  std::vector<uint32_t> flushes;
  int progress = 0;
  int cancelAfterBlocks = 0;  // raise the cancel flag at this progress call
  bool cancel = false;
  int flushResult = 0;
};

// Sets the source up at the start of an entry's data at offset in the archive, the way the
// extraction leaves it after the local header: the block holding offset is in the buffer.
inline void OpenEntry(InputSource& input, MemoryReader& reader, size_t offset,
                      int64_t compressedSize) {
  ResetInput(input);
  input.reader = &reader;
  size_t blockStart = offset - offset % INPUT_BUFFER_SIZE;
  reader.position = blockStart;
  uint32_t read = reader.ReadInput(input.inputBuffer, INPUT_BUFFER_SIZE);
  input.bufferStart = int64_t(blockStart);
  input.inputPtr = input.inputBuffer + (offset - blockStart);
  input.inputCount = int64_t(read) - int64_t(offset - blockStart);
  if (input.inputCount < 0) input.inputCount = 0;
  input.compressedLeft = compressedSize;
}

struct InflateRun {
  int result = -100;
  Bytes output;
  std::vector<uint32_t> flushes;
  int progress = 0;
};

// Inflates a whole byte vector as one entry's data (optionally followed by trailing bytes
// that are not the entry's) into host with a fresh state; returns Inflate's result.
template <class Host>
int InflateInto(Host& host, const Bytes& compressed, InflateVariant variant,
                uint32_t chunk = INPUT_BUFFER_SIZE, size_t trailing = 0) {
  Bytes archive = compressed;
  archive.insert(archive.end(), trailing, 0xA5);
  MemoryReader reader(archive, 0, chunk);
  static InputSource input;
  static InflateState state;
  ResetInflate(state);
  ResetInput(input);
  input.reader = &reader;
  input.compressedLeft = int64_t(compressed.size());
  DeferLeftover(input);
  int result = Inflate(state, input, host, variant);
  UndeferLeftover(input);
  ReleaseFixedTables(state);
  return result;
}

// The same, keeping the output, the flushes' sizes and the progress calls.
inline InflateRun InflateAll(const Bytes& compressed, InflateVariant variant,
                             uint32_t chunk = INPUT_BUFFER_SIZE, size_t trailing = 0) {
  CollectHost host;
  InflateRun run;
  run.result = InflateInto(host, compressed, variant, chunk, trailing);
  run.output = std::move(host.output);
  run.flushes = std::move(host.flushes);
  run.progress = host.progress;
  return run;
}

// Bits in Deflate order: values lowest bit first, Huffman codes highest bit first.
class BitWriter {
 public:
  void Put(uint32_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) PutBit((value >> i) & 1);
  }
  void PutCode(uint32_t code, uint32_t length) {
    for (uint32_t i = length; i-- > 0;) PutBit((code >> i) & 1);
  }
  void AlignToByte() {
    while (bitCount != 0) PutBit(0);
  }
  void PutByte(uint8_t byte) { Put(byte, 8); }
  Bytes Finish() {
    AlignToByte();
    return bytes;
  }
  size_t BitsWritten() const { return bytes.size() * 8 - (bitCount ? 8 - bitCount : 0); }

 private:
  void PutBit(uint32_t bit) {
    if (bitCount == 0) bytes.push_back(0);
    bytes.back() |= uint8_t(bit << bitCount);
    bitCount = (bitCount + 1) & 7;
  }
  Bytes bytes;
  uint32_t bitCount = 0;
};

// Canonical codes (highest bit first) for a list of code lengths.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  uint32_t counts[17] = {}, next[17] = {};
  for (uint8_t l : lengths) counts[l]++;
  counts[0] = 0;
  uint32_t code = 0;
  for (int bits = 1; bits <= 16; bits++) {
    code = (code + counts[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); i++)
    if (lengths[i] != 0) codes[i] = next[lengths[i]]++;
  return codes;
}

// Writes the symbols of Deflate blocks with given literal/length and distance codes.
class DeflateWriter {
 public:
  BitWriter bits;
  bool deflate64 = false;

  void StoredBlock(bool last, const Bytes& data) {
    bits.Put(last, 1);
    bits.Put(0, 2);
    bits.AlignToByte();
    bits.Put(uint32_t(data.size()), 16);
    bits.Put(uint32_t(~data.size()) & 0xFFFF, 16);
    for (uint8_t b : data) bits.PutByte(b);
  }
  void FixedHeader(bool last) {
    bits.Put(last, 1);
    bits.Put(1, 2);
    std::vector<uint8_t> lit(288, 8), dist(32, 5);
    for (int i = 144; i < 256; i++) lit[i] = 9;
    for (int i = 256; i < 280; i++) lit[i] = 7;
    UseCodes(lit, dist);
  }
  // A dynamic header; clSymbols are the code-length symbols as sent (with their extra bits
  // given as pairs: symbol, extra value), coded with clLengths (19 lengths in symbol order).
  void DynamicHeader(bool last, uint32_t nl, uint32_t nd, const std::vector<uint8_t>& clLengths,
                     const std::vector<std::pair<int, int>>& clSymbols,
                     const std::vector<uint8_t>& litLengths,
                     const std::vector<uint8_t>& distLengths, uint32_t nb = 19) {
    static const uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
    bits.Put(last, 1);
    bits.Put(2, 2);
    bits.Put(nl - 257, 5);
    bits.Put(nd - 1, 5);
    bits.Put(nb - 4, 4);
    for (uint32_t i = 0; i < nb; i++) bits.Put(clLengths[order[i]], 3);
    std::vector<uint32_t> clCodes = CanonicalCodes(clLengths);
    for (auto [symbol, extra] : clSymbols) {
      bits.PutCode(clCodes[symbol], clLengths[symbol]);
      if (symbol == 16) bits.Put(extra, 2);
      if (symbol == 17) bits.Put(extra, 3);
      if (symbol == 18) bits.Put(extra, 7);
    }
    UseCodes(litLengths, distLengths);
  }
  // Code-length symbols that send lengths plainly (no repeats).
  static std::vector<std::pair<int, int>> Plain(const std::vector<uint8_t>& lengths) {
    std::vector<std::pair<int, int>> out;
    for (uint8_t l : lengths) out.push_back({l, 0});
    return out;
  }
  void UseCodes(const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dist) {
    litLengths = lit;
    distLengths = dist;
    litCodes = CanonicalCodes(lit);
    distCodes = CanonicalCodes(dist);
  }
  void Symbol(int symbol) { bits.PutCode(litCodes[symbol], litLengths[symbol]); }
  void Literal(uint8_t byte) { Symbol(byte); }
  void End() { Symbol(256); }
  void LengthCode(int code, uint32_t extra, uint32_t extraBits) {
    Symbol(code);
    bits.Put(extra, extraBits);
  }
  void DistanceCode(int code, uint32_t extra, uint32_t extraBits) {
    bits.PutCode(distCodes[code], distLengths[code]);
    bits.Put(extra, extraBits);
  }
  // A match with the usual codes (Deflate64: lengths above 257 with code 285).
  void Match(uint32_t length, uint32_t distance) {
    static const uint16_t lbase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t lextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    if (deflate64 && length >= 258) {
      LengthCode(285, length - 3, 16);
    } else {
      int code = 28;
      while (lbase[code] > length) code--;
      LengthCode(257 + code, length - lbase[code], lextra[code]);
    }
    uint32_t base = 1;
    for (int code = 0; code < 32; code++) {
      uint32_t extraBits = code < 4 ? 0 : uint32_t(code / 2 - 1);
      if (distance < base + (1u << extraBits)) {
        DistanceCode(code, distance - base, extraBits);
        return;
      }
      base += 1u << extraBits;
    }
  }
  Bytes Finish() { return bits.Finish(); }

  std::vector<uint8_t> litLengths, distLengths;
  std::vector<uint32_t> litCodes, distCodes;
};

// The first entry of a ZIP archive, from its central directory.
struct ZipEntry {
  uint16_t flags = 0, method = 0, dosTime = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0, size = 0;
  size_t localOffset = 0, dataOffset = 0;
  std::string name;
};

inline uint32_t Get16(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8);
}
inline uint32_t Get32(const Bytes& b, size_t at) {
  return Get16(b, at) | (Get16(b, at + 2) << 16);
}

// Entries in central directory order; empty when the archive cannot be read.
inline std::vector<ZipEntry> ReadZipEntries(const Bytes& zip) {
  std::vector<ZipEntry> entries;
  if (zip.size() < 22) return entries;
  size_t end = zip.size() - 22;
  while (end > 0 && Get32(zip, end) != 0x06054B50) end--;
  if (Get32(zip, end) != 0x06054B50) return entries;
  size_t count = Get16(zip, end + 10);
  size_t at = Get32(zip, end + 16);
  for (size_t i = 0; i < count && at + 46 <= zip.size() && Get32(zip, at) == 0x02014B50; i++) {
    ZipEntry e;
    e.flags = uint16_t(Get16(zip, at + 8));
    e.method = uint16_t(Get16(zip, at + 10));
    e.dosTime = uint16_t(Get16(zip, at + 12));
    e.crc = Get32(zip, at + 16);
    e.compressedSize = Get32(zip, at + 20);
    e.size = Get32(zip, at + 24);
    size_t local = Get32(zip, at + 42);
    e.localOffset = local;
    e.dataOffset = local + 30 + Get16(zip, local + 26) + Get16(zip, local + 28);
    e.name.assign(zip.begin() + long(at + 46), zip.begin() + long(at + 46 + Get16(zip, at + 28)));
    entries.push_back(e);
    at += 46 + Get16(zip, at + 28) + Get16(zip, at + 30) + Get16(zip, at + 32);
  }
  return entries;
}

#include <cstdio>

#include "codec/crc32.h"
#include "codec/encrypted_input.h"
#include "codec/zipaes.h"

inline Bytes ReadFileBytes(const std::string& path) {
  Bytes data;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  uint8_t buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;)
    data.insert(data.end(), buffer, buffer + n);
  fclose(f);
  return data;
}

constexpr int PASSWORD_FAILED = -1;

// Extracts one entry the way the extraction does: the source set up at the entry's data, the
// encryption header checked with the password, then stored copy or Inflate. Gives the
// decoder's result, or PASSWORD_FAILED.
inline int DecodeEntry(const Bytes& zip, const ZipEntry& entry, const char* password, Bytes* out,
                       InflateVariant* forceVariant = nullptr) {
  static InputSource input;
  static InflateState state;
  MemoryReader reader(zip);
  OpenEntry(input, reader, entry.dataOffset, int64_t(entry.compressedSize));
  if (entry.flags & 1) {
    uint8_t header[ENCRYPTION_HEADER_SIZE];
    ReadEncryptionHeader(input, header);
    uint8_t check = EncryptionCheckByte((entry.flags & 8) != 0, entry.dosTime, entry.crc);
    if (TryPasswordForms(input, header, password, check) != 0) return PASSWORD_FAILED;
  }
  DeferLeftover(input);
  int result = 0;
  if (entry.method == 0 && forceVariant == nullptr) {
    out->clear();
    for (int c; (c = NextByte(input)) >= 0;) out->push_back(uint8_t(c));
  } else if (entry.method == 14 && forceVariant == nullptr) {
    static LzmaState* lzma = NewLzmaState();
    CollectHost host;
    result = LzmaDecode(*lzma, input, host, state.window, entry.size);
    *out = std::move(host.output);
  } else {
    CollectHost host;
    InflateVariant variant = entry.method == 9 ? DEFLATE64 : DEFLATE;
    if (forceVariant != nullptr) variant = *forceVariant;
    result = Inflate(state, input, host, variant);
    *out = std::move(host.output);
  }
  UndeferLeftover(input);
  ReleaseFixedTables(state);
  return result;
}

// The AES extra field (0x9901) of an entry's local header: vendor version (1 for AE-1, 2 for
// AE-2), key strength (1 to 3) and the method of the data before encryption.
struct AesExtra {
  bool present = false;
  uint16_t vendorVersion = 0;
  int strength = 0;
  uint16_t method = 0;
};

inline AesExtra ReadAesExtra(const Bytes& zip, const ZipEntry& entry) {
  AesExtra aes;
  size_t local = entry.localOffset;
  size_t at = local + 30 + Get16(zip, local + 26);
  size_t end = at + Get16(zip, local + 28);
  while (at + 4 <= end) {
    uint32_t id = Get16(zip, at), size = Get16(zip, at + 2);
    if (id == AES_EXTRA_ID && size >= 7 && zip[at + 6] == 'A' && zip[at + 7] == 'E') {
      aes.present = true;
      aes.vendorVersion = uint16_t(Get16(zip, at + 4));
      aes.strength = zip[at + 8];
      aes.method = uint16_t(Get16(zip, at + 9));
    }
    at += 4 + size;
  }
  return aes;
}

enum AesOutcome { AES_DECODED, AES_WRONG_PASSWORD, AES_BAD_CODE, AES_BAD_DATA };

// Decrypts an AES entry the way its data is laid out (salt, verifier, encrypted data, code),
// handing the decryptor pieces of the sizes in pieces (cycled), then copies stored data or
// inflates it into out.
inline AesOutcome DecodeAesEntry(const Bytes& zip, const ZipEntry& entry,
                                 const std::string& password, Bytes* out,
                                 const std::vector<size_t>& pieces = {1 << 20},
                                 bool allowHardware = true) {
  AesExtra aes = ReadAesExtra(zip, entry);
  out->clear();
  if (!aes.present || !ValidAesStrength(aes.strength) ||
      entry.compressedSize < AesOverhead(aes.strength))
    return AES_BAD_DATA;
  const uint8_t* data = zip.data() + entry.dataOffset;
  const size_t saltSize = AesSaltSize(aes.strength);
  const uint8_t* verifier = data + saltSize;
  Bytes plain(verifier + AES_VERIFIER_SIZE, data + entry.compressedSize - AES_CODE_SIZE);
  ZipAesDecryptor decryptor;
  if (ZipAesSetUp(decryptor, aes.strength, reinterpret_cast<const uint8_t*>(password.data()),
                  password.size(), data, verifier, allowHardware) != 0)
    return AES_WRONG_PASSWORD;
  for (size_t at = 0, i = 0; at < plain.size(); i++) {
    size_t piece = std::min(pieces[i % pieces.size()], plain.size() - at);
    ZipAesDecrypt(decryptor, plain.data() + at, piece);
    at += piece;
  }
  if (!ZipAesCheckCode(decryptor, data + entry.compressedSize - AES_CODE_SIZE)) return AES_BAD_CODE;
  if (aes.method == 0) {
    *out = std::move(plain);
    return AES_DECODED;
  }
  if (aes.method != 8) return AES_BAD_DATA;
  InflateRun run = InflateAll(plain, DEFLATE);
  *out = std::move(run.output);
  return run.result == INFLATE_OK ? AES_DECODED : AES_BAD_DATA;
}

// Extracts an AES entry through the input source as the extraction does (header, password
// forms, the real method through the source, the code), the reader handing out chunk bytes
// per refill. Also checks that the source then stands right behind the entry's data.
inline AesOutcome DecodeAesThroughSource(const Bytes& zip, const ZipEntry& entry,
                                         const char* password, Bytes* out,
                                         uint32_t chunk = INPUT_BUFFER_SIZE) {
  static InputSource input;
  static InflateState state;
  out->clear();
  AesExtra aes = ReadAesExtra(zip, entry);
  MemoryReader reader(zip);
  OpenEntry(input, reader, entry.dataOffset, int64_t(entry.compressedSize));
  reader.chunk = chunk;  // the refills from here on
  AesHeader header;
  if (ReadAesHeader(input, aes.strength, header) != 0) return AES_BAD_DATA;
  if (TryAesPasswordForms(input, header, password) != 0) return AES_WRONG_PASSWORD;
  EXPECT_EQ(input.compressedLeft, int64_t(entry.compressedSize - AesOverhead(aes.strength)));
  DeferLeftover(input);
  int result = 0;
  if (aes.method == 0) {
    for (int c; (c = NextByte(input)) >= 0;) out->push_back(uint8_t(c));
  } else {
    CollectHost host;
    result = Inflate(state, input, host, DEFLATE);
    *out = std::move(host.output);
    ReleaseFixedTables(state);
  }
  UndeferLeftover(input);
  bool authentic = FinishAesEntry(input);
  EXPECT_FALSE(input.aesDecrypt);
  // What follows the entry's data comes next, as it stands in the archive.
  size_t next = entry.dataOffset + entry.compressedSize;
  input.compressedLeft = int64_t(std::min<size_t>(4, zip.size() - next));
  DeferLeftover(input);
  for (size_t i = next; i < next + 4 && i < zip.size(); i++)
    EXPECT_EQ(NextByte(input), zip[i]) << "byte " << i - next << " behind " << entry.name;
  UndeferLeftover(input);
  if (!authentic) return AES_BAD_CODE;
  return result == INFLATE_OK ? AES_DECODED : AES_BAD_DATA;
}

inline bool MatchesEntry(const Bytes& data, const ZipEntry& entry) {
  return data.size() == entry.size && ~Crc32(0xFFFFFFFF, data.data(), data.size()) == entry.crc;
}

// Archivers run at test time (native only).
inline bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct Sample {
  std::string name;
  Bytes data;
};

// Writes the samples into a fresh folder, runs the command there and reads out.zip back.
inline Bytes MakeArchive(const std::string& folder, const std::vector<Sample>& samples,
                         const std::string& command) {
  namespace fs = std::filesystem;
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& s : samples) {
    std::ofstream out(folder + "/" + s.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(s.data.data()), std::streamsize(s.data.size()));
  }
  std::string line = "cd '" + folder + "' && " + command + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(line.c_str()), 0) << command;
  Bytes zip = ReadFileBytes(folder + "/out.zip");
  fs::remove_all(folder);
  return zip;
}

inline std::string FileList(const std::vector<Sample>& samples) {
  std::string list;
  for (const auto& s : samples) list += " " + s.name;
  return list;
}

inline const Sample* FindSample(const std::vector<Sample>& samples, const std::string& name) {
  for (const auto& s : samples)
    if (s.name == name) return &s;
  return nullptr;
}
