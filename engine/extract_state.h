// Private to engine/: ExtractRun, the record of an extraction run, with the decoded ZIP
// records it holds, and the engine's internal operations, each handed the record as
// ExtractRun& run (the reader, locating, headers, names, the entry flow and the output).
// Every operation that can fail returns an EngineCode (engine/extract.h); callers merge codes
// by keeping the larger.
//
// A failure that stops the run (platform/error.h) is marked in the record's stop, which the
// run's StopScope is given, and asked as run.Stopped(). The first check after a call that can
// fail that way gives ER_STOPPED (a File's failed read or write says so in its result; a
// failure deep in the reader or the decoders is seen in run.Stopped()), callers merge it,
// and it stands over every other code; loops only end on run.Stopped() at their boundaries.
// The run's result is that code, and its exit code the stop's.
//
// Reader: all archive bytes pass through the input source's buffer (codec/input.h), which holds
// the 8192-byte block of the current volume at BlockStart (a multiple of 8192 once a seek
// placed it); the reader moves it only through the source's positioning operations, which keep
// its invariants. extraBytes is added to every offset the archive states for the file the run
// was given (VolumeAdjustment).
#pragma once

#include <cstdint>

#include "codec/inflate.h"
#include "codec/lzma.h"
#include "codec/input.h"
#include "engine/extract.h"
#include "platform/array.h"
#include "platform/file.h"
#include "platform/filesys.h"

constexpr uint32_t INPUT_BLOCK = INPUT_BUFFER_SIZE;  // the reader's block, and its alignment
constexpr uint32_t INPUT_HOLD = 3;         // bytes behind the block for the backward search
constexpr uint32_t BLOCK_ENTRIES = 64;     // accepted entries per block of the directory
constexpr uint32_t RAW_NAME_BYTES = 2048;  // raw entry name: 2047 bytes and a zero
constexpr uint32_t UNICODE_NAME_BYTES = 12288;
constexpr uint32_t END_SEARCH_LIMIT = 66000;

struct EndRecord {
  uint16_t thisDisk;
  uint16_t centralDisk;
  uint64_t entriesOnDisk;
  uint64_t totalEntries;
  uint64_t centralSize;
  uint64_t centralOffset;
  uint16_t commentLength;
  int64_t realEndOffset;
  int64_t expectedEndOffset;
};

// The host systems the engine tells apart, by the high byte of "version made by". NTFS has two
// numbers: 10 in the PKWARE note, 11 in Info-ZIP's list of hosts (where the note has MVS).
enum HostSystem : uint8_t {
  HOST_MS_DOS = 0,  // with the FAT file systems of OS/2 and Windows
  HOST_UNIX = 3,
  HOST_OS2_HPFS = 6,
  HOST_NTFS = 10,
  HOST_NTFS_INFO_ZIP = 11,
  HOST_VFAT = 14,
  HOST_OTHER = 18,  // CentralEntry::hostSystem of every host byte from 18 on
};

struct CentralHeader {
  uint8_t madeByVersion;
  uint8_t madeByHost;  // HostSystem
  uint8_t neededVersion;
  uint8_t neededHost;
  uint16_t flags;
  uint16_t method;
  uint16_t dosTime;
  uint16_t dosDate;
  uint32_t crc;
  uint64_t compressedSize;
  uint64_t uncompressedSize;
  uint16_t nameLength;
  uint16_t extraLength;
  uint16_t commentLength;
  uint32_t diskNumber;
  uint32_t externalAttributes;
  uint64_t localHeaderOffset;
};

struct LocalHeader {
  uint16_t flags;
  uint16_t method;
  uint16_t dosTime;
  uint16_t dosDate;
  uint32_t crc;
  uint64_t compressedSize;
  uint64_t uncompressedSize;
  uint16_t nameLength;
  uint16_t extraLength;
};

// General purpose bits of the headers the engine reads.
constexpr uint16_t GP_ENCRYPTED = 0x0001;        // bit 0: traditional encryption
constexpr uint16_t GP_DATA_DESCRIPTOR = 0x0008;  // bit 3: sizes and CRC follow the data
constexpr uint16_t GP_UTF8_NAME = 0x0800;        // bit 11: the name is UTF-8

// Compression methods the engine names (1 and 6 pass the central directory's test and are
// reported as unknown when extracted).
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATE = 8;
constexpr uint16_t METHOD_DEFLATE64 = 9;
constexpr uint16_t METHOD_LZMA = 14;
// METHOD_AES (99, the real method in the AES extra field) is codec/zipaes.h's.

// Entry flags kept from the general purpose bits.
constexpr uint32_t ENTRY_ENCRYPTED = 1;        // general purpose bit 0
constexpr uint32_t ENTRY_DATA_DESCRIPTOR = 2;  // general purpose bit 3
constexpr uint32_t ENTRY_NAME_TOO_LONG = 4;    // the central name did not fit PATH_UNITS

// Links an entry stands for; the engine creates neither kind.
enum LinkKind : uint32_t { LINK_NONE = 0, LINK_SYMBOLIC = 1, LINK_HARD = 2 };

// One accepted entry, carried from the first pass of a block to the second.
struct CentralEntry {
  uint64_t localHeaderOffset;
  uint64_t compressedSize;
  uint64_t uncompressedSize;
  uint32_t entryCrc;
  uint32_t hostSystem;  // host byte of "version made by", capped at HOST_OTHER
  uint32_t diskNumber;
  uint32_t attributes;
  uint64_t lastWriteTime;
  uint64_t lastAccessTime;
  uint64_t creationTime;
  uint32_t flags;
  uint32_t linkKind;  // LinkKind
  // What the local header must repeat: the raw name's CRC and length, the method and the
  // general purpose bits of the central header.
  uint32_t nameCrc;
  uint16_t nameLength;
  uint16_t method;
  uint16_t generalFlags;
};

// Indices into ExtractRun::entryTimes.
enum { TIME_WRITE = 0, TIME_ACCESS = 1, TIME_CREATION = 2 };

struct RunLists;  // the block's entries and names, the folder list (engine/extract.cpp)

// The record signatures, "PK" and two numbers, made when a run starts (MakeSignatures). The
// module never holds one whole: the end record and the script are searched for backwards from
// the end of the module file, and a module without an archive (or with a small one without a
// comment) must not find one in its own bytes.
struct RecordSignatures {
  uint8_t local[4];
  uint8_t central[4];
  uint8_t end[4];
  uint8_t zip64End[4];
};
void MakeSignatures(RecordSignatures& signatures);

// Plain data only: a run starts by clearing it to zeros (ClearRun). The reader's buffer and the
// decoder state are allocated per run.
struct ExtractRun {
  // Marked by a failure that stopped the run (the StopScope of RunExtraction is given it).
  StopRecord stop;
  bool Stopped() const { return stop.stopped; }

  // The caller's request and interface, and the archive path, changed when volumes switch.
  const ExtractRequest* request;
  ExtractUi* ui;
  WChar archivePath[PATH_UNITS];
  // The file the run was given: it holds the end record, so it is the last volume of a split
  // set whatever its name (name.zip, or the module itself beside name.z01 ...).
  WChar lastVolumePath[PATH_UNITS];

  // Archive reader: the codec's input byte source (its buffer, inputPtr, inputCount,
  // bufferStart, compressedLeft and the leftover) serves header reading too.
  InputSource* input;
  int64_t extraBytes;
  File* archiveFile;
  int64_t archiveLength;
  int64_t totalArchiveBytes;
  int64_t previousVolumesBytes;

  // Volumes.
  bool multiVolume;
  int32_t currentDisk;

  // Archive records.
  EndRecord endRecord;
  bool zip64Seen;
  CentralHeader centralHeader;
  LocalHeader localHeader;
  CentralEntry* entry;
  WChar entryName[PATH_UNITS];
  bool nameTooLong;  // the name last read is longer than entryName holds (it was cut)
  uint32_t nameCrc;
  uint8_t* extraField;
  uint32_t extraLength;
  uint64_t uncompressedSize;
  bool aesEntry;        // method 99 with a usable AES field: the data is AES-encrypted
  bool aesVersion1;     // AE-1: the CRC is checked too (AE-2 relies on the authentication code)
  uint8_t aesStrength;  // 1 to 3: AES-128, -192, -256
  uint16_t method;      // of the header read last, after the AES field

  // Output. The entry's name gets its file only complete and checked: the data goes to
  // temporaryName and is moved to the name (over an old file there) at the end.
  // What CheckExisting found at entryName, so that creating the output does not look again
  // (each look-up of a missing name makes Windows scan its folder); cleared for every entry.
  bool existingKnown;
  bool existingPresent;
  PathInfo existing;
  File* outputFile;
  WChar temporaryName[PATH_UNITS];
  int temporaryNumber;  // the N of temporaryName's "name.~N.tmp"
  // The destination (the current folder when the run started), held open for the run, and
  // the folder of the entry under way, reached from it (engine/output.cpp); INVALID_HANDLE
  // when not open.
  os::Handle destinationFolder;
  os::Handle entryFolder;
  uint32_t crc;
  uint32_t expectedCrc;
  // The bytes written of the entry, never more than its stated uncompressedSize: data beyond
  // it sets overrun, and the entry is damaged (the free-space check and the progress trusted
  // the stated size).
  uint64_t written;
  bool overrun;
  uint64_t entryTimes[3];

  // The decoders' state with the window, which also gathers stored data.
  InflateState* inflate;
  LzmaState* lzma;  // made at the run's first LZMA entry

  // The password held for the run (ANSI, PASSWORD_BYTES); the keys live in the input source.
  char* heldPassword;

  RecordSignatures signatures;

  // Carried across the entries of a run.
  int64_t savedExtraBytes;
  uint32_t badPasswordCount;
  RunLists* lists;
};

// The one record of the extraction run under way (engine-internal). RunExtraction and
// ArchivePresent hand it to every operation as ExtractRun& run; only they and the test seam
// name it. Not in process/: only engine/ sees it, and engine/ reaches only codec/ and
// platform/.
extern ExtractRun extractRun;

// Merges a step's code into a run's: the larger stands, and ER_STOPPED over any other (once a
// failure stopped the run, nothing else is its result).
inline void MergeCode(EngineCode& code, EngineCode value) {
  if (code == ER_STOPPED) return;
  if (value == ER_STOPPED || value > code) code = value;
}

// Ways on after one entry (ExtractEntry).
enum class WayOn { NextEntry, EndOfPass, FinalSteps };

// Reader (engine/reader.cpp).
// Opens archivePath as the current volume; false (reported) when it cannot be opened.
bool OpenVolume(ExtractRun& run);
uint32_t ReadAcrossVolumes(ExtractRun& run, uint8_t* buffer, uint32_t count);
uint32_t ReadArchiveBytes(ExtractRun& run, void* target, uint32_t count);
// Passes over count bytes of the archive; false when the archive ended first.
bool SkipArchiveBytes(ExtractRun& run, uint64_t count);
EngineCode SeekArchive(ExtractRun& run, int64_t offset);
void ReportProgress(ExtractRun& run);
// The extension of a split archive's volume (0-based): "z01", "z02", ... numbering, and "zip"
// for the last one; extension holds 16 units.
void VolumeExtension(int32_t volume, bool last, WChar* extension);
// Gives archivePath the name of the volume: the numbered extension, or lastVolumePath for the
// last one (thisDisk).
void SetVolumeExtension(ExtractRun& run, int32_t volume);
// The path of volume k (numbered, never the last) into buffer.
void VolumePath(ExtractRun& run, int32_t volume, WChar* buffer);
// The adjustment for offsets in the volume now open: extraBytes in the file the run was given
// (the last volume, which may sit behind the module), none in the volumes before it.
int64_t VolumeAdjustment(ExtractRun& run);
// The reader that the input byte source refills through.
InputReader* ArchiveInputReader(ExtractRun& run);

// The archive position of a stated offset: offset + adjustment (the offset adjustment in
// force), false when it is negative or does not fit a 64-bit position (a hostile offset must
// not overflow the sum).
inline bool ArchivePosition(int64_t offset, int64_t adjustment, int64_t* target) {
  return !__builtin_add_overflow(offset, adjustment, target) && *target >= 0;
}

// Little-endian loads.
inline uint16_t Load16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t Load64(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// Locating (engine/locate.cpp).
EngineCode FindEndRecord(ExtractRun& run, int64_t searchLength);
bool FindSignatureBackward(ExtractRun& run, int64_t searchLength, const uint8_t* signature,
                           uint32_t recordLength);
EngineCode ReadZip64EndRecord(ExtractRun& run, int64_t searchLength);
// Gives true when the run must stop; code is the run code, raised where it reports.
bool LocateCentralDirectory(ExtractRun& run, EngineCode& code);

// Header records and extra fields (engine/headers.cpp).
EngineCode ReadCentralHeader(ExtractRun& run);
EngineCode ReadLocalHeader(ExtractRun& run);
// Replaces extraField with the next length bytes of the archive; 0 or 51.
EngineCode ReadExtraField(ExtractRun& run, uint32_t length);
// 0, or 2 when a field is too short for the values its header defers to it.
EngineCode ApplyZip64Field(ExtractRun& run, const uint8_t* extra, uint32_t length, bool isLocal);
bool FindNtfsTimes(const uint8_t* extra, uint32_t length, uint64_t times[3]);
bool FindUnicodePath(const uint8_t* extra, uint32_t length, uint32_t nameCrc, char* buffer,
                     uint32_t bufferSize);
// Whether the extra field's Unicode path field holds exactly the bytes of a raw name (its
// length and CRC), whatever raw name the field was made for: a local header whose name a tool
// rewrote (and even cut) names its entry through that field.
bool UnicodePathNames(const uint8_t* extra, uint32_t length, uint32_t nameLength, uint32_t nameCrc);
bool ApplyAesField(ExtractRun& run, const uint8_t* extra, uint32_t length, uint16_t& method);
bool HasStrongEncryptionField(const uint8_t* extra, uint32_t length);
bool AcceptEntry(ExtractRun& run);
// The link kind a central header and its extra field mark (Unix hosts only).
LinkKind EntryLinkKind(const CentralHeader& header, const uint8_t* extra, uint32_t length);
uint64_t DosToFileTime(uint16_t date, uint16_t time);

// Names (engine/names.cpp).
EngineCode ReadEntryName(ExtractRun& run, uint32_t length, uint16_t& flags, uint8_t hostByte);
void ApplyUnicodePath(ExtractRun& run, const uint8_t* extra, uint32_t length);
bool DecodeUtf8(const char* bytes, WChar* target, size_t capacity);
bool UsesOemCodePage(uint32_t hostSystem, uint32_t madeByVersion);
bool FinalizeOutputPath(ExtractRun& run, const WChar* centralName);

// Selection (engine/select.cpp).
// The 1-based position of the first mask that selects name, or 0.
uint32_t SelectEntry(const StringList& masks, const WChar* name);
bool MatchMask(const WChar* mask, const WChar* name);
bool MatchWildcards(const WChar* mask, const WChar* name);

// Entry flow (engine/entry.cpp).
WayOn ExtractEntry(ExtractRun& run, uint64_t entryIndex, const WChar* centralName,
                   EngineCode& code);
// What is at a path, against the entry's last write time: nothing, something older, or
// something as new or newer (which update and freshen mode keep).
enum class ExistingFile { Absent, Older, NotOlder };
ExistingFile CheckExisting(ExtractRun& run, const WChar* path);

// Password step (engine/password.cpp): the held or given password fits and the entry's data
// is decrypted from here on; no password that fits was given (a wrong one, or an empty
// prompt), which fails this entry; the buffer for it could not be allocated
// (ER_PASSWORD_MEMORY); the prompt was cancelled (the run ends).
// Corrupt: an AES entry's data is too short for its salt, verifier and authentication code.
enum class PasswordStep { Fits, Wrong, NoMemory, Cancelled, Corrupt };
PasswordStep DecryptSetup(ExtractRun& run);
void ReleasePassword(ExtractRun& run);

// Output (engine/output.cpp).
// ER_STOPPED when a failure stopped the run (the output is dropped).
EngineCode ExtractEntryData(ExtractRun& run);
// Opens the folder that holds path's last part, or path itself when includeLast, into
// entryFolder: from the destination held open, one folder at a time, each relative to the one
// before, creating missing ones when create (*lastMade: the last one was made). False, with
// nothing held, when a part is a link or reparse point, no folder, "." or "..", or cannot be
// opened or made. A full path (a new name the user gave) is opened as named.
bool ReachFolder(ExtractRun& run, const WChar* path, bool includeLast, bool create, bool* lastMade);
// Closes the folders the run holds.
void ReleaseFolders(ExtractRun& run);
// The largest output the entry's packed bytes can give with its method, for sizing ahead.
uint64_t LargestOutput(uint16_t method, uint64_t packed);
// Creates the output in the entry's folder (made first, with the folders above it, when
// makeFolders).
bool CreateOutputFile(ExtractRun& run, bool makeFolders);
// Creates the entry's file (and its missing parent folders) only where nothing is yet, in the
// one call that also tells whether anything is there; false, with no file made, when the path
// leads through a link or the create fails, whatever the reason (something is there, a name
// the system refuses): the usual look-up and creation then follow.
bool CreateNewOutputFile(ExtractRun& run);
// Adds the bytes to the CRC and writes them (up to the stated size: beyond it sets overrun);
// false when the write failed, which stopped the run.
[[nodiscard]] bool FlushOutput(ExtractRun& run, const uint8_t* bytes, uint32_t count);
// Sets the output's times and attributes and closes it; false when the close failed (the run
// is stopped, the file left as it is).
bool CloseOutputFile(ExtractRun& run);
void CreateFolderEntry(ExtractRun& run);
void SetFolderTimes(ExtractRun& run);
