// The archive writer: local records, the central directory, the Zip64 records and the end
// record with the script as its comment.
#include "tools/kestov-pack/zip_writer.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "codec/crc32.h"
#include "tools/kestov-pack/deflate.h"
#include "tools/kestov-pack/host.h"
#include "tools/kestov-pack/lzma_encoder.h"
#include "tools/kestov-pack/zip_aes_writer.h"

namespace {

constexpr uint16_t FLAG_UTF8 = 1 << 11;
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATE = 8;
constexpr uint16_t METHOD_LZMA = 14;
constexpr size_t PIECE = 1 << 20;

class Bytes {
 public:
  std::vector<uint8_t> data;
  Bytes& U16(uint32_t v) {
    data.push_back(uint8_t(v));
    data.push_back(uint8_t(v >> 8));
    return *this;
  }
  Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Bytes& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
  Bytes& Append(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    data.insert(data.end(), b, b + n);
    return *this;
  }
};

std::vector<uint8_t> NtfsField(const NtfsTimes& t) {
  Bytes b;
  b.U16(0x000A).U16(32).U32(0).U16(0x0001).U16(24);
  b.U64(t.modified).U64(t.accessed).U64(t.created ? t.created : t.modified);
  return b.data;
}

// The version an entry of the method needs: 1.0 stored, 2.0 Deflate (and folders), 6.3 LZMA,
// 4.5 for Zip64 where that is more.
uint16_t VersionNeeded(uint16_t method, bool folder, bool zip64) {
  uint16_t needed = method == METHOD_LZMA ? 63 : (method == METHOD_DEFLATE || folder) ? 20 : 10;
  return zip64 && needed < 45 ? 45 : needed;
}

// The whole entry compressed as the setting says into packed; the method, stored when nothing
// makes it smaller.
uint16_t CompressWhole(const uint8_t* data, size_t size, const Compression& c,
                       std::vector<uint8_t>& packed) {
  int lzmaLevel = c.level < 0 ? LZMA_DEFAULT_LEVEL : c.level;
  switch (c.method) {
    case PackMethod::Store:
      return METHOD_STORED;
    case PackMethod::Deflate:
      return DeflateWhole(data, size, c.level, packed) ? METHOD_DEFLATE : METHOD_STORED;
    case PackMethod::Lzma:
      return LzmaWhole(data, size, lzmaLevel, packed) ? METHOD_LZMA : METHOD_STORED;
    case PackMethod::Auto:
      break;
  }
  std::vector<uint8_t> lzma;
  bool deflated = DeflateWhole(data, size, DEFAULT_LEVEL, packed);
  if (!LzmaWhole(data, size, lzmaLevel, lzma)) return deflated ? METHOD_DEFLATE : METHOD_STORED;
  size_t margin = std::max<size_t>(64, packed.size() / 100);
  if (deflated && lzma.size() + margin > packed.size()) return METHOD_DEFLATE;
  packed.swap(lzma);
  return METHOD_LZMA;
}

}  // namespace

void OutputFile::Write(const void* data, size_t size) {
  if (size != 0 && fwrite(data, 1, size, file) != size)
    throw PackError("cannot write " + name + " (disk full?)");
}

uint64_t OutputFile::Tell() {
  return TellFile(file);
}

void OutputFile::Seek(uint64_t position) {
  if (!SeekFile(file, position)) throw PackError("cannot seek in " + name);
}

uint32_t NtfsToDosTime(uint64_t ntfs) {
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;
  if (ntfs < kUnixEpoch) return (0 << 25) | (1 << 21) | (1 << 16);
  time_t seconds = time_t((ntfs - kUnixEpoch) / 10000000);
  tm local{};
  if (!LocalTime(seconds, local)) return (1 << 21) | (1 << 16);
  if (local.tm_year < 80) return (1 << 21) | (1 << 16);
  if (local.tm_year > 80 + 127) local.tm_year = 80 + 127;
  uint32_t date = uint32_t((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  uint32_t timeOfDay = uint32_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | timeOfDay;
}

void ZipWriter::AddEntry(const EntryInfo& info, EntrySource* data, ProgressSink* progress) {
  CentralRecord r;
  r.flags = FLAG_UTF8;
  r.dosTime = NtfsToDosTime(info.times.modified);
  r.externalAttributes = info.dosAttributes;
  r.localOffset = out.Tell();
  r.name = info.name;
  r.extra = NtfsField(info.times);
  r.isFolder = info.isFolder;
  r.uncompressedSize = info.size;
  bool zip64 = info.size > limit;
  // With a password a file's data is encrypted (AE-2); its extra field names the method.
  bool encrypted = !password.empty() && data != nullptr;
  size_t aesField = r.extra.size();
  if (encrypted) {
    r.flags |= 1;
    std::vector<uint8_t> field = AesExtraField(METHOD_STORED);
    r.extra.insert(r.extra.end(), field.begin(), field.end());
  }
  std::vector<uint8_t> salt = encrypted ? NewAesSalt() : std::vector<uint8_t>();
  std::unique_ptr<ZipAesEncryptor> aes;
  auto startData = [&] {
    if (!encrypted) return;
    aes = std::make_unique<ZipAesEncryptor>(password, salt);
    out.Write(aes->Header().data(), aes->Header().size());
  };
  auto writeData = [&](uint8_t* bytes, size_t size) {
    if (aes) aes->Encrypt(bytes, size);
    out.Write(bytes, size);
  };

  // The local header goes out first with the announced size; method, CRC and compressed size
  // are patched in once the data is written.
  auto localHeader = [&](uint16_t method, uint32_t crc, uint64_t compressed) {
    uint16_t needed = encrypted ? 51 : VersionNeeded(method, info.isFolder, zip64);
    Bytes h;
    h.U32(0x04034B50).U16(needed).U16(r.flags).U16(method).U32(r.dosTime).U32(crc);
    h.U32(zip64 ? 0xFFFFFFFF : uint32_t(compressed));
    h.U32(zip64 ? 0xFFFFFFFF : uint32_t(info.size));
    h.U16(uint32_t(info.name.size())).U16(uint32_t(r.extra.size() + (zip64 ? 20 : 0)));
    h.Append(info.name.data(), info.name.size());
    if (zip64) h.U16(0x0001).U16(16).U64(info.size).U64(compressed);
    h.Append(r.extra.data(), r.extra.size());
    return h.data;
  };
  std::vector<uint8_t> header = localHeader(encrypted ? METHOD_AES : METHOD_STORED, 0, 0);
  out.Write(header.data(), header.size());
  uint64_t dataStart = out.Tell();
  startData();

  uint16_t method = METHOD_STORED;
  uint32_t crc = 0xFFFFFFFF;
  uint64_t compressed = 0, total = 0;
  auto mismatch = [&] {
    throw PackError(info.name + " changed while it was read (" +
                    (total > info.size ? "it grew past " + std::to_string(info.size) + " bytes"
                                       : "it shrank to " + std::to_string(total) + " of " +
                                             std::to_string(info.size) + " bytes") +
                    ")");
  };
  if (data != nullptr) {
    if (info.size <= WHOLE_BUFFER_LIMIT) {
      std::vector<uint8_t> whole(size_t(info.size) + 1);
      size_t got;
      while (total < whole.size() &&
             (got = data->Read(whole.data() + total, whole.size() - total)) != 0)
        total += got;
      if (total != info.size) mismatch();
      crc = Crc32(crc, whole.data(), size_t(total));
      std::vector<uint8_t> packed;
      method = CompressWhole(whole.data(), size_t(total), compression, packed);
      if (method != METHOD_STORED) {
        writeData(packed.data(), packed.size());
        compressed = packed.size();
      } else {
        writeData(whole.data(), size_t(total));
        compressed = total;
      }
      if (progress) progress->Advance(total);
    } else {
      std::vector<uint8_t> piece(PIECE), packed;
      // Too large to compress whole: one method, LZMA for Auto (the larger the entry, the more
      // it gains over Deflate).
      std::unique_ptr<CompressStream> stream;
      bool lzma = compression.method == PackMethod::Lzma ||
                  (compression.method == PackMethod::Auto && LzmaAvailable());
      if (compression.method != PackMethod::Store && lzma) {
        int level = compression.level < 0 ? LZMA_DEFAULT_LEVEL : compression.level;
        stream = std::make_unique<LzmaStream>(level, info.size);
        method = METHOD_LZMA;
      } else if (compression.method != PackMethod::Store && DeflateStream::Available()) {
        int level = compression.method == PackMethod::Deflate ? compression.level : DEFAULT_LEVEL;
        stream = std::make_unique<DeflateStream>(level);
        method = METHOD_DEFLATE;
      }
      size_t got;
      while ((got = data->Read(piece.data(), piece.size())) != 0) {
        total += got;
        if (total > info.size) mismatch();
        crc = Crc32(crc, piece.data(), got);
        if (stream) {
          packed.clear();
          stream->Compress(piece.data(), got, false, packed);
          writeData(packed.data(), packed.size());
          compressed += packed.size();
          // Once the stream is as long as the input it cannot pay any more; and data that
          // has hardly shrunk in its first pieces will not shrink later either.
          if (compressed >= info.size) break;
          if (total >= (16u << 20) && compressed > total / 100 * 97) {
            compressed = info.size;
            break;
          }
        } else {
          writeData(piece.data(), got);
          compressed += got;
        }
        if (progress) progress->Advance(got);
      }
      if (stream && compressed < info.size) {
        packed.clear();
        stream->Compress(nullptr, 0, true, packed);
        writeData(packed.data(), packed.size());
        compressed += packed.size();
      }
      if (stream && compressed >= info.size) {
        // Compression did not pay: write the entry again, stored.
        method = METHOD_STORED;
        out.Seek(dataStart);
        startData();
        data->Rewind();
        crc = 0xFFFFFFFF;
        total = 0;
        while ((got = data->Read(piece.data(), piece.size())) != 0) {
          total += got;
          if (total > info.size) mismatch();
          crc = Crc32(crc, piece.data(), got);
          writeData(piece.data(), got);
        }
        compressed = total;
      }
      if (total != info.size) mismatch();
    }
  }
  r.method = method;
  r.crc = ~crc;
  r.compressedSize = compressed;
  r.versionNeeded = VersionNeeded(method, info.isFolder, zip64);
  if (encrypted) {
    std::vector<uint8_t> code = aes->Code();
    out.Write(code.data(), code.size());
    r.compressedSize += aes->Header().size() + code.size();
    std::vector<uint8_t> field = AesExtraField(method);
    std::copy(field.begin(), field.end(), r.extra.begin() + long(aesField));
    r.method = METHOD_AES;
    r.crc = 0;  // AE-2: the authentication code stands for it
    r.versionNeeded = 51;
  }
  uint64_t end = out.Tell();
  out.Seek(r.localOffset);
  header = localHeader(r.method, r.crc, r.compressedSize);
  out.Write(header.data(), header.size());
  out.Seek(end);
  records.push_back(std::move(r));
}

void ZipWriter::CopyRecords(FILE* source, uint64_t sourceOffset, uint64_t length,
                            ProgressSink* progress) {
  if (!SeekFile(source, sourceOffset)) throw PackError("cannot seek in the input archive");
  std::vector<uint8_t> piece(PIECE);
  while (length > 0) {
    size_t want = length < piece.size() ? size_t(length) : piece.size();
    if (fread(piece.data(), 1, want, source) != want)
      throw PackError("the input archive ended early or could not be read");
    out.Write(piece.data(), want);
    length -= want;
    if (progress) progress->Advance(want);
  }
}

void ZipWriter::Finish(const std::string& comment) {
  uint64_t centralStart = out.Tell();
  for (const CentralRecord& r : records) {
    bool bigSizes = r.compressedSize > limit || r.uncompressedSize > limit;
    bool bigOffset = r.localOffset > limit;
    Bytes zip64;
    if (bigSizes) zip64.U64(r.uncompressedSize).U64(r.compressedSize);
    if (bigOffset) zip64.U64(r.localOffset);
    Bytes extra;
    if (!zip64.data.empty()) {
      extra.U16(0x0001).U16(uint32_t(zip64.data.size()));
      extra.Append(zip64.data.data(), zip64.data.size());
    }
    extra.Append(r.extra.data(), r.extra.size());
    uint16_t needed = r.versionNeeded;
    if (!zip64.data.empty() && needed < 45) needed = 45;
    Bytes h;
    h.U32(0x02014B50).U16(r.versionMadeBy).U16(needed).U16(r.flags).U16(r.method);
    h.U32(r.dosTime).U32(r.crc);
    h.U32(bigSizes ? 0xFFFFFFFF : uint32_t(r.compressedSize));
    h.U32(bigSizes ? 0xFFFFFFFF : uint32_t(r.uncompressedSize));
    h.U16(uint32_t(r.name.size())).U16(uint32_t(extra.data.size()));
    h.U16(uint32_t(r.comment.size())).U16(0).U16(r.internalAttributes);
    h.U32(r.externalAttributes).U32(bigOffset ? 0xFFFFFFFF : uint32_t(r.localOffset));
    h.Append(r.name.data(), r.name.size());
    h.Append(extra.data.data(), extra.data.size());
    h.Append(r.comment.data(), r.comment.size());
    out.Write(h.data.data(), h.data.size());
  }
  uint64_t centralEnd = out.Tell();
  uint64_t centralSize = centralEnd - centralStart;
  uint64_t count = records.size();
  bool zip64End = count > 0xFFFE || centralSize > limit || centralStart > limit;
  if (zip64End) {
    Bytes z;
    z.U32(0x06064B50).U64(44).U16(63).U16(45).U32(0).U32(0).U64(count).U64(count);
    z.U64(centralSize).U64(centralStart);
    z.U32(0x07064B50).U32(0).U64(centralEnd).U32(1);
    out.Write(z.data.data(), z.data.size());
  }
  Bytes e;
  e.U32(0x06054B50).U16(0).U16(0);
  e.U16(zip64End ? 0xFFFF : uint32_t(count)).U16(zip64End ? 0xFFFF : uint32_t(count));
  e.U32(zip64End ? 0xFFFFFFFF : uint32_t(centralSize));
  e.U32(zip64End ? 0xFFFFFFFF : uint32_t(centralStart));
  e.U16(uint32_t(comment.size()));
  e.Append(comment.data(), comment.size());
  out.Write(e.data.data(), e.data.size());
}
