// osslsigncode calls and the signed layout check.
#include "tools/kestov-pack/signing.h"

#include <cstdio>
#include <cstring>

#include "platform/end_record.h"
#include "script/sfx_script.h"
#include "tools/kestov-pack/host.h"
#include "tools/kestov-pack/inputs.h"
#include "tools/kestov-pack/pack_error.h"
#include "tools/kestov-pack/pe_layout.h"
#include "tools/kestov-pack/progress.h"
#include "tools/kestov-pack/script_text.h"

namespace {

std::string Missing() {
  return std::string("osslsigncode is not installed (or not on the PATH); it signs the file (") +
         SignerInstallHint() + ")";
}

uint32_t Load16(const uint8_t* p) {
  return uint32_t(p[0] | p[1] << 8);
}

// Where the module finds its script's end record in its window ending at limit. data holds the
// file from base on; positions are file offsets.
int64_t FindScriptRecord(const std::vector<uint8_t>& data, uint64_t base, uint64_t limit) {
  static const uint8_t kEndSignature[4] = {0x50, 0x4B, 0x05, 0x06};
  uint64_t start = limit >= SCRIPT_WINDOW_BYTES ? limit - SCRIPT_WINDOW_BYTES : 0;
  int64_t record =
      ScriptRecordIn(&data[size_t(start - base)], uint32_t(limit - start), kEndSignature);
  return record < 0 ? -1 : int64_t(start) + record;
}

std::string Hex(uint64_t v) {
  char buffer[24];
  std::snprintf(buffer, sizeof(buffer), "0x%llX", static_cast<unsigned long long>(v));
  return buffer;
}

}  // namespace

void SignFile(const std::filesystem::path& input, const std::filesystem::path& output,
              const SignRequest& request) {
  std::error_code ec;
  for (const auto& [path, what] :
       {std::pair{request.certificate, "certificate"}, std::pair{request.key, "key"}})
    if (!std::filesystem::is_regular_file(path, ec))
      throw PackError(std::string("cannot read the ") + what + " " + PathText(path));
  std::vector<std::string> arguments = {
      "osslsigncode",        "sign", "-certs", PathText(request.certificate), "-key",
      PathText(request.key), "-h",   "sha256"};
  if (!request.passwordFile.empty()) {
    arguments.push_back("-readpass");
    arguments.push_back(PathText(request.passwordFile));
  }
  if (!request.description.empty()) {
    arguments.push_back("-n");
    arguments.push_back(request.description);
  }
  if (!request.timestampUrl.empty()) {
    arguments.push_back("-ts");
    arguments.push_back(request.timestampUrl);
  }
  arguments.insert(arguments.end(), {"-in", PathText(input), "-out", PathText(output)});
  std::string said;
  int code = RunProgram(arguments, said);
  if (code < 0) throw PackError(Missing());
  if (code != 0) {
    std::string first = said.substr(0, said.find('\n'));
    throw PackError("signing failed (osslsigncode: " + first + ")");
  }
}

void VerifySignature(const std::filesystem::path& file, const std::filesystem::path& trusted,
                     std::vector<std::string>& report) {
  std::string name = PathText(file);
  PeLayout pe = ReadPeLayout(file, "file");
  if (pe.certOffset == 0 || pe.certSize == 0)
    throw PackError(name + " is not signed (it has no certificate table)");
  if (pe.certOffset + pe.certSize != pe.fileSize)
    throw PackError(name + ": " + std::to_string(pe.fileSize - pe.certOffset - pe.certSize) +
                    " bytes were added behind the signature, outside what it covers");
  std::vector<std::string> arguments = {"osslsigncode", "verify", "-in", name};
  if (!trusted.empty())
    for (const char* option : {"-CAfile", "-TSA-CAfile"}) {
      arguments.push_back(option);
      arguments.push_back(PathText(trusted));
    }
  std::string said;
  int code = RunProgram(arguments, said);
  if (code < 0) throw PackError(Missing());
  size_t at = 0;
  std::string verdict, chain;
  bool mismatch = false;
  while (at < said.size()) {
    size_t end = said.find('\n', at);
    if (end == std::string::npos) end = said.size();
    std::string line = said.substr(at, end - at);
    if (line.find("Signature verification") != std::string::npos ||
        line.find("Message digest") != std::string::npos ||
        line.find("Timestamp time") != std::string::npos ||
        line.find("Subject:") != std::string::npos)
      report.push_back("  " + line);
    if (line.find("MISMATCH") != std::string::npos) mismatch = true;
    size_t error = line.find("Verify error:");
    if (chain.empty() && error != std::string::npos) chain = line.substr(error + 13);
    if (verdict.empty() && line.find("failed") != std::string::npos) verdict = line;
    at = end + 1;
  }
  if (code == 0) return;
  if (mismatch)
    throw PackError(name +
                    " was changed after it was signed: its hash no longer matches the "
                    "one in the signature");
  if (!chain.empty())
    throw PackError("the signature of " + name +
                    " covers the file as it is, but its certificate chain does not verify (" +
                    chain + "); name the certificate to trust with --ca");
  throw PackError("the signature of " + name + " does not verify" +
                  (verdict.empty() ? std::string() : " (" + verdict + ")"));
}

void CheckSignedLayout(const std::filesystem::path& file, std::vector<std::string>& report) {
  PeLayout pe = ReadPeLayout(file, "file");
  std::string name = PathText(file);
  if (pe.certOffset == 0 || pe.certSize == 0) throw PackError(name + " is not signed");
  if (pe.certOffset + pe.certSize != pe.fileSize)
    throw PackError(name + ": " + std::to_string(pe.fileSize - pe.certOffset - pe.certSize) +
                    " bytes were added behind the signature, outside what it covers");
  if (pe.certOffset < pe.imageEnd)
    throw PackError(name + ": the certificate table overlaps the program");
  FILE* f = OpenFile(file, "rb");
  if (f == nullptr) throw PackError("cannot read " + name);
  // The file from the start of the script window that ends at the certificate table.
  uint64_t base = pe.certOffset > SCRIPT_WINDOW_BYTES ? pe.certOffset - SCRIPT_WINDOW_BYTES : 0;
  std::vector<uint8_t> data(static_cast<size_t>(pe.fileSize - base));
  bool ok = SeekFile(f, base);
  ok = ok && fread(data.data(), 1, data.size(), f) == data.size();
  fclose(f);
  if (!ok) throw PackError("cannot read " + name);

  auto at = [&](uint64_t offset) { return data[size_t(offset - base)]; };
  for (uint64_t i = pe.certOffset; i + 4 <= pe.fileSize; ++i)
    // PK 5 6 (the end record) and PK 6 6 (the Zip64 end record).
    if (at(i) == 0x50 && at(i + 1) == 0x4B && (at(i + 2) == 5 || at(i + 2) == 6) && at(i + 3) == 6)
      throw PackError(name + ": the certificate table holds a ZIP end record signature at " +
                      Hex(i) + "; data there is not signed and could be taken for the archive");

  int64_t signedRecord = FindScriptRecord(data, base, pe.certOffset);
  int64_t wholeRecord = FindScriptRecord(data, base, pe.fileSize);
  if (signedRecord < 0) throw PackError(name + ": no archive with a script inside the signed part");
  if (wholeRecord != signedRecord)
    throw PackError(
        name + ": a module reading up to the file's end would " +
        (wholeRecord < 0 ? std::string("find no script")
                         : "take another end record, at " + Hex(uint64_t(wholeRecord))) +
        " (the certificate table is " + SizeText(pe.certSize) + "; shorten the script)");
  const uint8_t* record = &data[size_t(uint64_t(signedRecord) - base)];
  uint64_t commentLength = Load16(record + 20);
  uint64_t commentEnd = uint64_t(signedRecord) + 22 + commentLength;
  if (commentEnd > pe.certOffset)
    throw PackError(name + ": the script runs into the certificate table");
  for (uint64_t i = commentEnd; i < pe.certOffset; ++i)
    if (at(i) != 0 || pe.certOffset - commentEnd >= 8)
      throw PackError(name + ": " + std::to_string(pe.certOffset - commentEnd) +
                      " bytes between the script and the certificate table are not padding");
  uint64_t centralSize = record[12] | uint64_t(record[13]) << 8 | uint64_t(record[14]) << 16 |
                         uint64_t(record[15]) << 24;
  uint64_t entries = Load16(record + 10);
  report.push_back("  program: bytes 0 to " + Hex(pe.imageEnd));
  report.push_back("  archive: " + std::to_string(entries == 0xFFFF ? 0 : entries) +
                   " entries, end record at " + Hex(uint64_t(signedRecord)) +
                   (centralSize == 0xFFFFFFFF ? " (Zip64)" : ""));
  report.push_back("  script: " + std::to_string(commentLength) + " bytes at " +
                   Hex(uint64_t(signedRecord) + 22) + ", inside the signed part");
  report.push_back("  certificate table: " + Hex(pe.certOffset) + ", " +
                   std::to_string(pe.certSize) + " bytes, the end of the file");
}
