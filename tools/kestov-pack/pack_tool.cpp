// kestov-pack: from a folder (or files, or an existing ZIP archive) and a setup script to a
// self-extracting file: the module, the archive with the script as its comment, read back by
// the module's own engine, optionally signed. Also checks scripts (--check) and signed files
// (--verify).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kestov_version.h"
#include "tools/kestov-pack/deflate.h"
#include "tools/kestov-pack/existing_zip.h"
#include "tools/kestov-pack/host.h"
#include "tools/kestov-pack/inputs.h"
#include "tools/kestov-pack/lzma_encoder.h"
#include "tools/kestov-pack/pack_error.h"
#include "tools/kestov-pack/pe_layout.h"
#include "tools/kestov-pack/progress.h"
#include "tools/kestov-pack/readback.h"
#include "tools/kestov-pack/script_check.h"
#include "tools/kestov-pack/script_text.h"
#include "tools/kestov-pack/signing.h"
#include "tools/kestov-pack/zip_aes_writer.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage:\n"
    "  kestov-pack --module MODULE.exe [--script SCRIPT.txt] --out SETUP.exe [options] "
    "DIR|FILE...\n"
    "  kestov-pack --module MODULE.exe [--script SCRIPT.txt] --out SETUP.exe [options] --zip "
    "A.zip\n"
    "  kestov-pack --check SCRIPT.txt|SETUP.exe [--strict] [--codepage N] [DIR|FILE...]\n"
    "  kestov-pack --verify SETUP.exe [--ca CA.pem]\n"
    "Packing options:\n"
    "  --codepage N     ANSI code page of the target machines for the script (default 1252)\n"
    "  --method M       deflate (default), lzma, store, or auto: LZMA for the entries where it\n"
    "                   is clearly smaller than Deflate, Deflate for the rest; whatever the\n"
    "                   method, entries it does not make smaller are stored. LZMA installers\n"
    "                   are smaller and unpack at about a tenth of Deflate's speed\n"
    "  --level N, -N    deflate 1 fastest to 9 (default), 10-12 smaller still, 0 stores;\n"
    "                   lzma and auto 0-9 (default 9, LZMA's preset)\n"
    "  --sign           sign the result with osslsigncode; needs --cert and --key\n"
    "  --cert FILE      the signing certificate (chain), PEM\n"
    "  --key FILE       its private key, PEM\n"
    "  --key-pass FILE  a file holding the key's password\n"
    "  --name TEXT      the program description in the signature\n"
    "  --timestamp URL  have the signature time-stamped by this RFC 3161 server\n"
    "  --password TEXT  encrypt the files with AES-256; with --zip: the password of its\n"
    "                   encrypted entries, for the read-back\n"
    "  --strict         warnings about the script stop packing as errors do\n"
    "  --quiet          no progress bar and no summary\n"
    "A folder contributes its contents, a file itself. The script's mistakes are checked as\n"
    "with --check; errors stop packing. Exit codes: 0 done, 2 failed (one line on stderr).\n"
    "--check exits 0 for a clean script, 1 for warnings with --strict, 2 for errors.\n";

struct Options {
  fs::path module, script, out, zip, check, verify, cert, key, keyPass, ca;
  std::string name, password, timestamp;
  std::vector<fs::path> inputs;
  unsigned codePage = 1252;
  bool sign = false, strict = false, quiet = false;
  Compression compression;
};

std::string Text(const fs::path& p) {
  return PathText(p);
}

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

Options ParseArguments(const std::vector<std::string>& args) {
  Options o;
  auto value = [&](size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw PackError(args[i] + " needs a value (see --help)");
    return args[++i];
  };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--module")
      o.module = PathOf(value(i));
    else if (a == "--script")
      o.script = PathOf(value(i));
    else if (a == "--out")
      o.out = PathOf(value(i));
    else if (a == "--zip")
      o.zip = PathOf(value(i));
    else if (a == "--check")
      o.check = PathOf(value(i));
    else if (a == "--verify")
      o.verify = PathOf(value(i));
    else if (a == "--cert")
      o.cert = PathOf(value(i));
    else if (a == "--key")
      o.key = PathOf(value(i));
    else if (a == "--key-pass")
      o.keyPass = PathOf(value(i));
    else if (a == "--ca")
      o.ca = PathOf(value(i));
    else if (a == "--name")
      o.name = value(i);
    else if (a == "--timestamp")
      o.timestamp = value(i);
    else if (a == "--password")
      o.password = value(i);
    else if (a == "--sign")
      o.sign = true;
    else if (a == "--strict")
      o.strict = true;
    else if (a == "--quiet")
      o.quiet = true;
    else if (a == "--method") {
      const std::string& v = value(i);
      if (v == "deflate")
        o.compression.method = PackMethod::Deflate;
      else if (v == "lzma")
        o.compression.method = PackMethod::Lzma;
      else if (v == "store")
        o.compression.method = PackMethod::Store;
      else if (v == "auto")
        o.compression.method = PackMethod::Auto;
      else
        throw PackError("--method takes deflate, lzma, store or auto");
    } else if (a == "--level" || (a.size() == 2 && a[0] == '-' && a[1] >= '0' && a[1] <= '9')) {
      const std::string& v = a == "--level" ? value(i) : a.substr(1);
      char* end = nullptr;
      unsigned long n = std::strtoul(v.c_str(), &end, 10);
      if (v.empty() || *end != 0 || n > 12)
        throw PackError("--level takes 0 to 12; -0 to -9 are short for it");
      o.compression.level = int(n);
    } else if (a == "--codepage") {
      const std::string& v = value(i);
      char* end = nullptr;
      unsigned long n = std::strtoul(v.c_str(), &end, 10);
      if (v.empty() || *end != 0 || n == 0 || n > 65535)
        throw PackError("--codepage takes a code page number such as 1252");
      o.codePage = unsigned(n);
    } else if (a.size() > 1 && a[0] == '-') {
      throw PackError("unknown option " + a + " (see --help)");
    } else {
      o.inputs.push_back(PathOf(a));
    }
  }
  PackMethod m = o.compression.method;
  int level = o.compression.level;
  if ((m == PackMethod::Lzma || m == PackMethod::Auto) && !LzmaAvailable())
    throw PackError("this build has no LZMA compressor (liblzma); use --method deflate");
  // Deflate at level 0 is what it always was here: every entry stored.
  if (m == PackMethod::Deflate && level == 0) {
    o.compression.method = m = PackMethod::Store;
    o.compression.level = level = DEFAULT_LEVEL;
  }
  if (level >= 0 && m == PackMethod::Store) throw PackError("--level does not apply to store");
  if (level > 9 && m != PackMethod::Deflate) throw PackError("--level for lzma and auto is 0 to 9");
  return o;
}

// The names an archive will hold, as --check compares them with Setup and Shortcut targets.
void AddArchiveName(CheckInput& input, std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  while (!name.empty() && name.back() == '/') name.pop_back();
  input.archiveNames.insert(Lower(name));
}

bool LooksLikeProgram(const fs::path& p) {
  FILE* f = OpenFile(p, "rb");
  if (f == nullptr) return false;
  char head[2] = {};
  bool mz = fread(head, 1, 2, f) == 2 && head[0] == 'M' && head[1] == 'Z';
  fclose(f);
  return mz;
}

// Prints the findings; the result is the --check exit code.
int ReportFindings(const std::string& source, const std::vector<Finding>& findings, bool strict) {
  int errors = 0, warnings = 0;
  for (const Finding& f : findings) {
    const char* kind = f.severity == Severity::Error ? "error" : "warning";
    if (f.line > 0)
      std::printf("%s:%zu: %s: %s\n", source.c_str(), f.line, kind, f.text.c_str());
    else
      std::printf("%s: %s: %s\n", source.c_str(), kind, f.text.c_str());
    (f.severity == Severity::Error ? errors : warnings)++;
  }
  if (errors > 0) return 2;
  if (warnings > 0 && strict) return 1;
  return 0;
}

// The script of a .txt for --check: what the module reads from the comment made of it (the
// code page gives the same text back; the module stops at a NUL).
std::u16string ScriptAsModuleReadsIt(const std::u16string& text, unsigned codePage, size_t& bytes) {
  bytes = EncodeScript(text, codePage).size();
  return text.substr(0, text.find(u'\0'));
}

int RunCheck(const Options& o) {
  CheckInput input;
  std::string source = Text(o.check);
  if (LooksLikeProgram(o.check)) {
    ReadPeLayout(o.check, "file");
    input.script = ReadModuleScript(o.check);
    ExistingZip zip;
    OpenExistingZip(o.check, zip);
    input.commentBytes = zip.comment.size();
    input.haveArchive = true;
    for (const CentralRecord& r : zip.records) AddArchiveName(input, r.name);
    // A comment the module does not find (too long) is still checked line by line.
    if (input.script.empty() && !zip.comment.empty()) input.script = DecodeScript1252(zip.comment);
  } else {
    std::u16string text = LoadScriptFile(o.check);
    input.script = ScriptAsModuleReadsIt(text, o.codePage, input.commentBytes);
    if (!o.inputs.empty()) {
      input.haveArchive = true;
      for (const InputItem& item : CollectInputs(o.inputs, {o.check}))
        AddArchiveName(input, item.info.name);
    }
  }
  std::vector<Finding> findings = CheckScript(input);
  int code = ReportFindings(source, findings, o.strict);
  std::printf("What the module will do:\n");
  for (const std::string& line : DescribePhases(input.script)) std::printf("  %s\n", line.c_str());
  if (findings.empty()) std::printf("%s: no mistakes found\n", source.c_str());
  return code;
}

int RunVerify(const Options& o) {
  // The layout first: a file with bytes outside its signature is named for that, whatever
  // osslsigncode would make of it.
  std::vector<std::string> layout, report;
  CheckSignedLayout(o.verify, layout);
  VerifySignature(o.verify, o.ca, report);
  report.insert(report.end(), layout.begin(), layout.end());
  std::printf("%s: the signature verifies and covers the archive and the script\n",
              Text(o.verify).c_str());
  for (const std::string& line : report) std::printf("%s\n", line.c_str());
  return 0;
}

// SOURCE_DATE_EPOCH (seconds since 1970, UTC), when set, makes the archive depend on the
// inputs' names, contents and attributes only: no time after it (later ones become it), and the
// access and creation times are the modification time. The order of the entries is always
// that of their names. Gives the latest time to store, 0 without the variable.
uint64_t SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr) return 0;
  char* end = nullptr;
  unsigned long long seconds = std::strtoull(text, &end, 10);
  if (*text == 0 || *end != 0 || seconds > 253402300799ull)
    throw PackError("SOURCE_DATE_EPOCH must be a number of seconds since 1970, not \"" +
                    std::string(text) + "\"");
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;  // 1970 in 100 ns steps since 1601
  return kUnixEpoch + seconds * 10000000ull;
}

// The entry as it is stored: its times clamped to latest (when given).
EntryInfo Stored(const EntryInfo& info, uint64_t latest) {
  EntryInfo stored = info;
  if (latest == 0) return stored;
  NtfsTimes& t = stored.times;
  if (t.modified == 0 || t.modified > latest) t.modified = latest;
  t.accessed = t.created = t.modified;
  return stored;
}

// Removes the named files when the run ends; the finished file has been renamed away by then.
struct TemporaryFiles {
  std::vector<fs::path> paths;
  ~TemporaryFiles() {
    std::error_code ec;
    for (const fs::path& p : paths) fs::remove(p, ec);
  }
};

// True when the module already carries an archive behind its program part.
bool HasAppendedArchive(const fs::path& module, const PeLayout& pe) {
  if (pe.fileSize <= pe.imageEnd) return false;
  FILE* f = OpenFile(module, "rb");
  if (f == nullptr) return false;
  uint64_t tail = pe.fileSize - pe.imageEnd;
  if (tail > 1 << 20) tail = 1 << 20;
  std::vector<unsigned char> data(static_cast<size_t>(tail));
  bool ok = SeekFile(f, pe.fileSize - tail) && fread(data.data(), 1, data.size(), f) == data.size();
  fclose(f);
  for (size_t i = 0; ok && i + 4 <= data.size(); ++i)
    if (data[i] == 0x50 && data[i + 1] == 0x4B && data[i + 2] == 5 && data[i + 3] == 6) return true;
  return false;
}

// The module must be ours, of the archive format this packer writes: its version resource
// carries the marker "Kestov SFX module VERSION, archive format N".
void CheckModuleMarker(const fs::path& module, const PeLayout& pe) {
  std::string marker = ReadModuleMarker(module, pe);
  if (marker.empty())
    throw PackError("the module " + Text(module) +
                    " is not a Kestov SFX module (its version resource does not say so); "
                    "name kestov-sfx.exe");
  std::string format = marker.substr(marker.rfind(' ') + 1);
  if (format != std::to_string(KESTOV_MODULE_FORMAT))
    throw PackError("the module " + Text(module) + " is Kestov SFX " + marker +
                    "; this kestov-pack " KESTOV_VERSION_TEXT " packs archive format " +
                    std::to_string(KESTOV_MODULE_FORMAT) + " only");
}

void CopyModule(const fs::path& module, OutputFile& out) {
  FILE* f = OpenFile(module, "rb");
  if (f == nullptr) throw PackError("cannot read the module " + Text(module));
  std::vector<unsigned char> piece(1 << 20);
  size_t got;
  while ((got = fread(piece.data(), 1, piece.size(), f)) != 0) out.Write(piece.data(), got);
  bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) throw PackError("cannot read the module " + Text(module));
}

int RunPack(const Options& o) {
  if (o.module.empty()) throw PackError("--module is needed (see --help)");
  if (o.out.empty()) throw PackError("--out is needed (see --help)");
  if (o.zip.empty() && o.inputs.empty())
    throw PackError("nothing to pack: name folders or files, or --zip an archive");
  if (!o.zip.empty() && !o.inputs.empty())
    throw PackError("--zip takes the whole archive; name no other inputs with it");
  if (o.sign && (o.cert.empty() || o.key.empty())) throw PackError("--sign needs --cert and --key");
  if (!o.timestamp.empty() && !o.sign) throw PackError("--timestamp goes with --sign");
  if (!o.password.empty() && o.zip.empty()) CheckPackPassword(o.password);

  PeLayout pe = ReadPeLayout(o.module, "module");
  if (pe.certOffset != 0)
    throw PackError("the module " + Text(o.module) +
                    " is signed; pack the unsigned module and sign the result with --sign");
  CheckModuleMarker(o.module, pe);
  if (HasAppendedArchive(o.module, pe))
    throw PackError("the module " + Text(o.module) +
                    " already carries an archive; use the bare module");

  std::error_code ec;
  fs::path outFolder = fs::absolute(o.out).parent_path();
  if (!fs::is_directory(outFolder, ec))
    throw PackError("cannot write " + Text(o.out) + ": the folder " + Text(outFolder) +
                    " does not exist");
  if (fs::is_directory(o.out, ec))
    throw PackError("cannot write " + Text(o.out) + ": it is a folder");
  if (fs::equivalent(o.out, o.module, ec) || (!o.zip.empty() && fs::equivalent(o.out, o.zip, ec)))
    throw PackError("--out must not name an input");

  // The script: what the publisher wrote, the comment bytes, and the check.
  std::u16string script;
  std::string comment;
  ExistingZip zip;
  if (!o.zip.empty()) {
    OpenExistingZip(o.zip, zip);
    CheckArchiveNames(o.zip, zip.records);
  }
  if (!o.script.empty()) {
    script = LoadScriptFile(o.script);
    comment = EncodeScript(script, o.codePage);
  } else if (!o.zip.empty()) {
    comment = zip.comment;
    script = DecodeScript1252(comment);
  }
  CheckCommentBytes(comment);
  std::vector<InputItem> items;
  if (o.zip.empty()) items = CollectInputs(o.inputs, {o.script, o.out});
  uint64_t latestTime = SourceDateEpoch();

  CheckInput check;
  check.script = script.substr(0, script.find(u'\0'));
  check.commentBytes = comment.size();
  check.haveArchive = true;
  for (const InputItem& item : items) AddArchiveName(check, item.info.name);
  for (const CentralRecord& r : zip.records) AddArchiveName(check, r.name);
  if (!comment.empty()) {
    std::vector<Finding> findings = CheckScript(check);
    std::string source = o.script.empty() ? Text(o.zip) + " (comment)" : Text(o.script);
    int errors = 0;
    for (const Finding& f : findings) {
      bool error = f.severity == Severity::Error || o.strict;
      errors += error ? 1 : 0;
      std::fprintf(stderr, "%s:%zu: %s: %s\n", source.c_str(), f.line, error ? "error" : "warning",
                   f.text.c_str());
    }
    if (errors > 0)
      throw PackError("the script has " + std::to_string(errors) +
                      (errors == 1 ? " mistake" : " mistakes") + "; nothing was written");
  }

  // The output is written beside its final name and renamed only after the read-back.
  TemporaryFiles temporary;
  fs::path partial = o.out;
  partial += ".partial";
  // A scratch folder of a name not in use: nothing that exists is ever removed.
  fs::path scratch;
  for (int n = 0; scratch.empty() || fs::exists(scratch, ec); ++n) {
    scratch = o.out;
    scratch += ".readback" + std::to_string(n);
  }
  temporary.paths.push_back(partial);
  FILE* file = OpenFile(partial, "w+b");
  if (file == nullptr)
    throw PackError("cannot create " + Text(partial) + ": " + std::strerror(errno));
  uint64_t total = 0;
  for (const InputItem& item : items) total += item.info.size;
  total += zip.recordsLength;
  {
    OutputFile out(file, Text(o.out));
    ZipWriter writer(out, ZIP32_LIMIT, o.compression);
    if (o.zip.empty()) writer.SetPassword(o.password);
    try {
      CopyModule(o.module, out);
      ProgressBar bar("packing", total, !o.quiet);
      if (!o.zip.empty()) {
        uint64_t base = out.Tell();
        writer.CopyRecords(zip.file, zip.recordsStart, zip.recordsLength, &bar);
        for (CentralRecord r : zip.records) {
          r.localOffset += base;
          writer.AddCentralRecord(std::move(r));
        }
      } else {
        for (const InputItem& item : items) {
          if (item.info.isFolder) {
            writer.AddEntry(Stored(item.info, latestTime), nullptr, &bar);
          } else {
            InputSource source(item);
            writer.AddEntry(Stored(item.info, latestTime), &source, &bar);
          }
        }
      }
      bar.Done();
      writer.Finish(comment);
      if (!TruncateFile(file, out.Tell())) throw PackError("cannot cut " + Text(partial));
    } catch (...) {
      fclose(file);
      throw;
    }
    if (fclose(file) != 0) throw PackError("cannot write " + Text(o.out) + " (disk full?)");

    const std::vector<CentralRecord>& records = writer.Records();
    std::u16string expectedScript = check.script;
    if (o.script.empty() && !o.zip.empty()) expectedScript = ReadModuleScript(partial);
    uint64_t written = fs::file_size(partial, ec);
    ReadBackResult back;
    {
      ProgressBar bar("reading back", written, !o.quiet);
      back = ReadBack(partial, scratch, records, expectedScript, o.password, &bar);
    }

    fs::path finished = partial;
    if (o.sign) {
      fs::path signedFile = o.out;
      signedFile += ".signed";
      temporary.paths.push_back(signedFile);
      SignRequest request{o.cert, o.key, o.keyPass, o.name, o.timestamp};
      SignFile(partial, signedFile, request);
      std::vector<std::string> report;
      CheckSignedLayout(signedFile, report);
      ReadBack(signedFile, scratch, records, expectedScript, o.password);
      finished = signedFile;
    }
    fs::remove(o.out, ec);
    fs::rename(finished, o.out, ec);
    if (ec) throw PackError("cannot write " + Text(o.out) + ": " + ec.message());

    if (!o.quiet) {
      uint64_t size = fs::file_size(o.out, ec);
      std::printf("%s: %s, %zu entries, script %zu bytes%s\n", Text(o.out).c_str(),
                  SizeText(size).c_str(), records.size(), comment.size(), o.sign ? ", signed" : "");
      std::printf("read back by the engine: %zu %s, %s, as packed\n", back.filesChecked,
                  back.filesChecked == 1 ? "file" : "files", SizeText(back.bytesChecked).c_str());
    }
  }
  return 0;
}

}  // namespace

int RunPackTool(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-h" || args[i] == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (args[i] == "--version") {
      std::string lzma = LzmaLibrary();
      std::printf("kestov-pack " KESTOV_VERSION_TEXT
                  " (compression: %s%s; modules of archive "
                  "format %d)\n",
                  DeflateLibrary(), lzma.empty() ? "" : (", " + lzma).c_str(),
                  KESTOV_MODULE_FORMAT);
      return 0;
    }
  }
  try {
    Options o = ParseArguments(args);
    if (!o.check.empty()) return RunCheck(o);
    if (!o.verify.empty()) return RunVerify(o);
    return RunPack(o);
  } catch (const PackError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "kestov-pack: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "kestov-pack: %s\n", e.what());
    return 2;
  }
}
