// Speed of the AES decryption of ZIP entries, in MB/s: counter mode alone (AES-128, AES-256),
// HMAC-SHA1 alone, and both together as ZipAesDecrypt does them, each in the portable and the
// hardware form, over data handed in 8192-byte pieces as the input source refills. Then the
// cost next to Inflate: a Deflate stream of a sample of system files (the unencrypted entry)
// inflated with its CRC-32, and the same with AES-256 decryption and authentication on every
// refill, as an encrypted entry is extracted.
// Build and run: cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTOV_BENCH=ON
// -DKESTOV_TESTS=OFF && cmake --build build-bench --target aes_bench &&
// build-bench/bench/aes_bench [megabytes for the cipher figures, default 64]
// [megabytes of the Inflate sample, default 200]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_inflate.h"
#include "codec/aes.h"
#include "codec/cpu.h"
#include "codec/crc32.h"
#include "codec/inflate.h"
#include "codec/input.h"
#include "codec/sha1.h"
#include "codec/zipaes.h"

namespace {

using bench::Bytes;
constexpr size_t PIECE = INPUT_BUFFER_SIZE;

// The shortest of three runs, in seconds.
double BestSeconds(const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < 3; i++) {
    auto start = std::chrono::steady_clock::now();
    run();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

double MegabytesPerSecond(size_t bytes, double seconds) {
  return double(bytes) / 1e6 / seconds;
}

Bytes Random(size_t size) {
  Bytes data(size);
  uint64_t x = 0x9E3779B97F4A7C15u;
  for (auto& b : data) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = uint8_t(x >> 32);
  }
  return data;
}

// Regular files below the folders, in the iteration's order, up to size bytes: headers and
// libraries make a mix of text and machine code like an installer's payload.
Bytes SystemSample(size_t size) {
  Bytes data;
  data.reserve(size);
  for (const char* root : {"/usr/include", "/usr/lib", "/usr/share"}) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::end(it) && data.size() < size; it.increment(ec)) {
      if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      data.insert(data.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (data.size() > size) data.resize(size);
  return data;
}

// The archive reader of the extraction, reduced to a byte vector; with an AES decryptor it
// authenticates and decrypts every refill, as an encrypted entry's source will.
class DecryptingReader : public bench::BufferReader {
 public:
  ZipAesDecryptor* aes = nullptr;
  uint32_t ReadInput(uint8_t* buffer, uint32_t size) override {
    uint32_t n = BufferReader::ReadInput(buffer, size);
    if (aes != nullptr) ZipAesDecrypt(*aes, buffer, n);
    return n;
  }
};

// The extraction's check of the flushed windows: the CRC-32 of the entry.
class CrcHost : public bench::BufferHost {
 public:
  uint32_t crc = 0xFFFFFFFF;
  int FlushOutput(const uint8_t* data, uint32_t size) override {
    crc = Crc32(crc, data, size);
    return BufferHost::FlushOutput(data, size);
  }
};

const uint8_t password[] = "bench password";
const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The forms measured: everything portable, everything on the processor's instructions, and
// the AES instructions with portable SHA-1 (processors with AES-NI but without SHA-NI).
enum Form { PORTABLE, HARDWARE, AES_ONLY };

// A decryptor whose verifier passes: the verifier is taken from the derivation itself.
void SetUpDecryptor(ZipAesDecryptor& aes, Form form) {
  uint8_t derived[66];
  Pbkdf2HmacSha1(password, sizeof(password) - 1, salt, 16, AES_KEY_ITERATIONS, derived, 66);
  if (ZipAesSetUp(aes, 3, password, sizeof(password) - 1, salt, derived + 64, form != PORTABLE) !=
      0)
    std::abort();
  if (form == AES_ONLY)
    aes.mac.inner.blocks = aes.mac.innerStart.blocks = aes.mac.outerStart.blocks =
        Sha1BlocksPortable;
}

void CipherFigures(size_t size) {
  Bytes data = Random(size);
  const uint8_t key[32] = {7};
  std::printf("%-32s %10s %10s %12s\n", "MB/s, pieces of 8192 bytes", "portable", "hardware",
              "AES-NI only");
  auto row = [&](const char* name, const std::function<void(Form)>& run, bool mixed) {
    double portable = MegabytesPerSecond(size, BestSeconds([&] { run(PORTABLE); }));
    double hardware = MegabytesPerSecond(size, BestSeconds([&] { run(HARDWARE); }));
    std::printf("%-32s %10.0f %10.0f", name, portable, hardware);
    if (mixed)
      std::printf(" %12.0f", MegabytesPerSecond(size, BestSeconds([&] { run(AES_ONLY); })));
    std::printf("\n");
  };
  for (size_t keySize : {16, 32}) {
    std::string name = "AES-" + std::to_string(keySize * 8) + " counter mode";
    row(
        name.c_str(),
        [&](Form form) {
          AesKey aesKey;
          AesSetEncryptKey(aesKey, key, keySize, form != PORTABLE);
          AesCounter counter{1, 0};
          for (size_t at = 0; at < size; at += PIECE)
            AesCtrXorBlocks(aesKey, counter, data.data() + at, PIECE / AES_BLOCK_SIZE);
        },
        false);
  }
  row(
      "HMAC-SHA1",
      [&](Form form) {
        HmacSha1 mac;
        HmacSha1Init(mac, key, 32, form != PORTABLE);
        for (size_t at = 0; at < size; at += PIECE) HmacSha1Update(mac, data.data() + at, PIECE);
        uint8_t code[SHA1_DIGEST_SIZE];
        HmacSha1Final(mac, code);
      },
      false);
  row(
      "AES-256 + HMAC (ZipAesDecrypt)",
      [&](Form form) {
        ZipAesDecryptor aes;
        SetUpDecryptor(aes, form);
        for (size_t at = 0; at < size; at += PIECE) ZipAesDecrypt(aes, data.data() + at, PIECE);
        ZipAesWipe(aes);
      },
      true);
  double setUp = BestSeconds([] {
    ZipAesDecryptor aes;
    SetUpDecryptor(aes, HARDWARE);
  });
  std::printf("key derivation per entry (AES-256, twice): %.2f ms\n", setUp * 1e3);
}

void InflateFigures(size_t size) {
  Bytes sample = SystemSample(size);
  Bytes stream = bench::RawDeflate(sample, 6);
  std::printf("\nInflate sample: %.1f MB of system files, %.1f MB deflated\n",
              double(sample.size()) / 1e6, double(stream.size()) / 1e6);
  static InputSource input;
  static InflateState state;
  auto inflate = [&](bool encrypted, Form form) {
    ZipAesDecryptor aes;
    // The encrypted copy: the bench reader decrypts it back to the stream on the way.
    Bytes cipher = stream;
    if (encrypted) {
      ZipAesDecryptor encrypt;
      SetUpDecryptor(encrypt, HARDWARE);
      AesCounter counter{1, 0};
      size_t whole = cipher.size() / AES_BLOCK_SIZE * AES_BLOCK_SIZE;
      AesCtrXorBlocks(encrypt.key, counter, cipher.data(), whole / AES_BLOCK_SIZE);
      uint8_t last[AES_BLOCK_SIZE] = {};
      AesCtrXorBlocks(encrypt.key, counter, last, 1);
      for (size_t i = whole; i < cipher.size(); i++) cipher[i] ^= last[i - whole];
      ZipAesWipe(encrypt);
    }
    double seconds = BestSeconds([&] {
      if (encrypted) SetUpDecryptor(aes, form);
      DecryptingReader reader;
      reader.data = &cipher;
      reader.aes = encrypted ? &aes : nullptr;
      ResetInflate(state);
      CrcHost host;
      if (bench::InflateAll(state, input, reader, host) != INFLATE_OK ||
          host.written != sample.size())
        std::abort();
      UndeferLeftover(input);
      ReleaseFixedTables(state);
      if (encrypted) ZipAesWipe(aes);
    });
    return seconds;
  };
  double plain = inflate(false, PORTABLE);
  std::printf("%-40s %8.3f s  %6.0f MB/s\n", "Inflate + CRC-32 (unencrypted)", plain,
              MegabytesPerSecond(sample.size(), plain));
  const struct {
    Form form;
    const char* name;
  } rows[] = {{PORTABLE, "Inflate + AES-256 + HMAC (portable)"},
              {HARDWARE, "Inflate + AES-256 + HMAC (hardware)"},
              {AES_ONLY, "Inflate + AES-256 + HMAC (AES-NI only)"}};
  for (const auto& row : rows) {
    double encrypted = inflate(true, row.form);
    std::printf("%-40s %8.3f s  %6.0f MB/s  %.3fx\n", row.name, encrypted,
                MegabytesPerSecond(sample.size(), encrypted), encrypted / plain);
  }
}

}  // namespace

int main(int argc, char** argv) {
  size_t cipherMegabytes = argc > 1 ? size_t(std::atoi(argv[1])) : 64;
  size_t inflateMegabytes = argc > 2 ? size_t(std::atoi(argv[2])) : 200;
  std::printf("AES instructions: %s, SHA instructions: %s\n", CpuHasAesNi() ? "yes" : "no",
              CpuHasShaNi() ? "yes" : "no");
  CipherFigures(cipherMegabytes << 20);
  InflateFigures(inflateMegabytes << 20);
  return 0;
}
