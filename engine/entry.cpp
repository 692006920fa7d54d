// The flow of one accepted entry in the second pass of a block: find its local header
// (repairing the offset adjustment when the first entry shows it to be wrong), decode it,
// settle the output name, then create the folder, skip, ask, check the password and write.
#include <cstring>

#include "engine/extract_state.h"
#include "engine/run_lists.h"
#include "platform/error.h"
#include "platform/filesys.h"
#include "platform/strutil.h"

namespace {

void ReportCorrupt() {
  errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
}

// Puts the reader on the archive offset target (extraBytes already added); false when the
// block there cannot be read.
bool PositionAt(ExtractRun& run, int64_t target) {
  if (run.archiveFile == nullptr || !run.archiveFile->IsOpened()) return false;
  InputSource& input = *run.input;
  int64_t blockStart = target & ~int64_t(INPUT_BLOCK - 1);
  int64_t valid;
  if (blockStart == BlockStart(input) && !run.multiVolume) {
    valid = BlockLength(input);
  } else {
    run.archiveFile->Seek(blockStart, os::SEEK_FROM_START);
    int64_t start = run.archiveFile->Tell();
    valid = ReadAcrossVolumes(run, BlockBuffer(input), INPUT_BLOCK);
    if (valid <= 0) {
      DropBlock(input);
      return false;
    }
    LoadBlock(input, start, valid);
  }
  PlaceReadOffset(input, target - blockStart, valid);
  return true;
}

bool ReadLocalSignature(ExtractRun& run, bool& matches) {
  uint8_t signature[4];
  if (ReadArchiveBytes(run, signature, 4) < 4) return false;
  matches = std::memcmp(signature, run.signatures.local, 4) == 0;
  return true;
}

// A second try at the stored offset with the extraBytes now in force.
// Where the local header starts: its volume and the position in it, taken before reading it
// may carry the reader into the next volume.
struct HeaderPlace {
  int32_t disk = 0;
  int64_t start = 0;
};

bool RetryLocalHeader(ExtractRun& run, HeaderPlace& place) {
  int64_t offset = int64_t(run.entry->localHeaderOffset);
  if (SeekArchive(run, offset) != ER_OK) return false;
  place.disk = run.currentDisk;
  ArchivePosition(offset, VolumeAdjustment(run), &place.start);
  bool matches = false;
  return ReadLocalSignature(run, matches) && matches;
}

// Steps 1 to 5: the reader ends behind the local header signature; false: go to the next
// entry (code already set).
bool FindLocalHeader(ExtractRun& run, uint64_t entryIndex, EngineCode& code, HeaderPlace& place) {
  int64_t offset = int64_t(run.entry->localHeaderOffset);
  int64_t target;
  if (!ArchivePosition(offset, VolumeAdjustment(run), &target)) {
    ReportCorrupt();
    MergeCode(code, ER_ERROR);
    if (entryIndex == 0 && run.extraBytes != 0) {
      run.savedExtraBytes = run.extraBytes;
      run.extraBytes = 0;
      target = offset;
      if (target < 0) {
        ReportCorrupt();
        MergeCode(code, ER_SEVERE);
        return false;
      }
    } else {
      MergeCode(code, ER_SEVERE);
      return false;
    }
  }
  place.disk = run.currentDisk;
  place.start = target;
  if (!PositionAt(run, target)) {
    ReportCorrupt();
    MergeCode(code, ER_SEVERE);
    return false;
  }
  bool matches = false;
  if (!ReadLocalSignature(run, matches)) {
    ReportCorrupt();
    MergeCode(code, ER_SEVERE);
    return false;
  }
  if (matches) return true;
  ReportCorrupt();
  MergeCode(code, ER_ERROR);
  if (entryIndex == 0 && run.extraBytes != 0) {
    run.savedExtraBytes = run.extraBytes;
    run.extraBytes = 0;
  } else if (run.extraBytes != 0) {
    return false;
  } else if (run.savedExtraBytes != 0) {
    run.extraBytes = run.savedExtraBytes;
  } else {
    return false;
  }
  if (RetryLocalHeader(run, place)) return true;
  ReportCorrupt();
  MergeCode(code, ER_SEVERE);
  return false;
}

// Whether localName (decoded from the local header) is centralName as Info-ZIP writes a name
// it cannot keep: every character outside ASCII as "#Uxxxx" (or "#Lxxxxxx" beyond 16 bits),
// whole or cut to the central name's length in bytes.
bool EscapedName(const WChar* centralName, const WChar* localName, uint32_t centralBytes) {
  static const char kHex[] = "0123456789abcdef";
  size_t at = 0;
  auto next = [&](WChar c) {
    WChar local = localName[at];
    if (local == 0) return false;
    ++at;
    return local == c || (c >= 'a' && c <= 'f' && local == c - 'a' + 'A');
  };
  for (const WChar* p = centralName; *p != 0; ++p) {
    uint32_t cp = *p;
    if (cp < 0x80) {
      if (!next(WChar(cp))) return localName[at] == 0 && at == centralBytes;
      continue;
    }
    int digits = 4;
    if (cp >= 0xD800 && cp < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
      digits = 6;
    }
    WChar escape[9] = {'#', WChar(digits == 4 ? 'U' : 'L')};
    for (int i = 0; i < digits; ++i) escape[2 + i] = kHex[(cp >> (4 * (digits - 1 - i))) & 15];
    for (int i = 0; i < digits + 2; ++i)
      if (!next(escape[i])) return localName[at] == 0 && at == centralBytes;
  }
  return localName[at] == 0;
}

// The local header repeats the central one: the same raw name (or the central one through the
// local Unicode path field, or in Info-ZIP's escapes, as where zip -z or -A rewrote a local
// name it could not keep), method and encryption bit, and the same CRC and sizes where both
// headers give them. Anything else would put one entry's data under another's name. Whether
// the sizes stand in a data descriptor may differ: the headers that give them must agree, and
// the CRC is checked anyway.
bool LocalMatchesCentral(ExtractRun& run, const CentralEntry& e, const LocalHeader& l,
                         uint32_t localNameCrc, const WChar* centralName) {
  bool sameName = l.nameLength == e.nameLength && localNameCrc == e.nameCrc;
  if (!sameName && !UnicodePathNames(run.extraField, run.extraLength, e.nameLength, e.nameCrc) &&
      (centralName == nullptr || !EscapedName(centralName, run.entryName, e.nameLength)))
    return false;
  if (l.method != e.method || (l.flags & GP_ENCRYPTED) != (e.generalFlags & GP_ENCRYPTED))
    return false;
  if ((l.flags & GP_DATA_DESCRIPTOR) != 0) return true;
  return l.crc == e.entryCrc && l.compressedSize == e.compressedSize &&
         l.uncompressedSize == e.uncompressedSize;
}

constexpr uint32_t CLAIM_DEPTH_LIMIT = 1000;

bool RangeBefore(const ClaimedRange& range, int32_t disk, uint64_t first) {
  return range.disk < disk || (range.disk == disk && range.start < first);
}

// Puts node into the treap below root (no two keys are equal); gives the subtree's new root.
uint32_t InsertRange(Array<ClaimedNode>& nodes, uint32_t root, uint32_t node) {
  if (root == 0) return node;
  const ClaimedRange& range = nodes[node].range;
  if (RangeBefore(nodes[root].range, range.disk, range.start)) {
    uint32_t child = InsertRange(nodes, nodes[root].right, node);
    nodes[root].right = child;
    if (nodes[child].priority <= nodes[root].priority) return root;
    nodes[root].right = nodes[child].left;  // the child rises
    nodes[child].left = root;
    return child;
  }
  uint32_t child = InsertRange(nodes, nodes[root].left, node);
  nodes[root].left = child;
  if (nodes[child].priority <= nodes[root].priority) return root;
  nodes[root].left = nodes[child].right;
  nodes[child].right = root;
  return child;
}

// Claims [offset, offset + length) of the volume disk for this entry; false when an earlier
// entry of the run took any of it (entries sharing data are the overlapping-entries bomb).
// Each claim costs the depth of the treap, logarithmic in the ranges held in any order of
// claims; a path longer than CLAIM_DEPTH_LIMIT, which only an archive built against the
// priorities could make, refuses the claim, so the work and the insertion's recursion stay
// bounded.
bool ClaimArchiveRange(ExtractRun& run, int32_t disk, uint64_t offset, uint64_t length) {
  RunLists& lists = *run.lists;
  Array<ClaimedNode>& nodes = lists.claimedRanges;
  uint64_t first = offset;
  uint64_t end = length > UINT64_MAX - first ? UINT64_MAX : first + length;
  // The ranges on either side of (disk, first).
  uint32_t previousIndex = 0, nextIndex = 0, depth = 0;
  for (uint32_t n = lists.claimedRoot; n != 0; ++depth) {
    if (depth == CLAIM_DEPTH_LIMIT) return false;
    if (RangeBefore(nodes[n].range, disk, first)) {
      previousIndex = n;
      n = nodes[n].right;
    } else {
      nextIndex = n;
      n = nodes[n].left;
    }
  }
  ClaimedRange* next =
      nextIndex != 0 && nodes[nextIndex].range.disk == disk ? &nodes[nextIndex].range : nullptr;
  ClaimedRange* previous = previousIndex != 0 && nodes[previousIndex].range.disk == disk
                               ? &nodes[previousIndex].range
                               : nullptr;
  if ((next != nullptr && next->start < end) || (previous != nullptr && previous->end > first))
    return false;
  // Entries usually follow each other without a gap: a neighbour grows instead of a range per
  // entry, so the set stays small however many entries an archive holds.
  if (previous != nullptr && previous->end == first) {
    previous->end = end;
    return true;
  }
  if (next != nullptr && next->start == end) {
    next->start = first;
    return true;
  }
  if (nodes.Size() == 0) {  // element 0: no node; the priorities start from the run's addresses
    if (!nodes.Add(1)) return false;
    lists.claimSeed ^= uint32_t(reinterpret_cast<uintptr_t>(&lists)) ^
                       uint32_t(reinterpret_cast<uintptr_t>(nodes.Data()) >> 4);
    if (lists.claimSeed == 0) lists.claimSeed = 1;
  }
  if (!nodes.Add(1)) return false;
  uint32_t node = nodes.Size() - 1;
  uint32_t& seed = lists.claimSeed;  // xorshift32
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  nodes[node] = ClaimedNode{ClaimedRange{disk, first, end}, 0, 0, seed};
  lists.claimedRoot = InsertRange(nodes, lists.claimedRoot, node);
  return true;
}

}  // namespace

ExistingFile CheckExisting(ExtractRun& run, const WChar* path) {
  PathInfo info{};
  bool present = LookUpPath(path, &info);
  if (path == run.entryName) {
    run.existingKnown = true;
    run.existingPresent = present;
    run.existing = info;
  }
  if (!present) return ExistingFile::Absent;
  return info.lastWriteTime >= run.entryTimes[TIME_WRITE] ? ExistingFile::NotOlder
                                                          : ExistingFile::Older;
}

namespace {

// The headers of an entry: its local header found, read and matched with the central one,
// the archive bytes it takes claimed, its name, times and AES field settled; false: go to the
// next entry (code already set).
bool ReadEntryHeaders(ExtractRun& run, uint64_t entryIndex, const WChar* centralName,
                      EngineCode& code) {
  CentralEntry& e = *run.entry;
  StopDecrypting(*run.input);  // until this entry's password step turns it on
  run.existingKnown = false;

  HeaderPlace place;
  if (!FindLocalHeader(run, entryIndex, code, place)) return false;
  if (ReadLocalHeader(run) != ER_OK) {
    ReportCorrupt();
    MergeCode(code, ER_END_OF_ARCHIVE);
    return false;
  }
  LocalHeader& l = run.localHeader;
  uint16_t localFlags = l.flags;  // as stored: the name's decoding may add the UTF-8 bit
  EngineCode r = ReadEntryName(run, l.nameLength, l.flags, 0);
  uint32_t localNameCrc = run.nameCrc;
  if (r <= ER_WARNING) {
    MergeCode(code, r);
    r = ReadExtraField(run, l.extraLength);
  }
  if (r > ER_WARNING) {
    MergeCode(code, r);
    errorHandler.Report(GetMsg(MSG_FILE_HEADER_CORRUPT), run.entryName);
    return false;
  }
  // With a data descriptor the sizes come from the central directory; a local Zip64 field
  // then holds placeholders (often zeros) and must not replace them.
  if ((l.flags & GP_DATA_DESCRIPTOR) == 0) {
    r = ApplyZip64Field(run, run.extraField, run.extraLength, true);
    if (r > ER_WARNING) {
      MergeCode(code, r);
      errorHandler.Report(GetMsg(MSG_FILE_HEADER_CORRUPT), run.entryName);
      return false;
    }
  }
  LocalHeader stored = l;
  stored.flags = localFlags;
  uint64_t taken = 30ull + l.nameLength + l.extraLength + uint64_t(EntryBytesLeft(*run.input));
  if (!LocalMatchesCentral(run, e, stored, localNameCrc, centralName) ||
      !ClaimArchiveRange(run, place.disk, uint64_t(place.start), taken)) {
    MergeCode(code, ER_ERROR);
    errorHandler.Report(
        GetMsg(MSG_FILE_HEADER_CORRUPT),
        centralName != nullptr && centralName[0] != 0 ? centralName : run.entryName);
    return false;
  }
  ApplyUnicodePath(run, run.extraField, run.extraLength);
  run.entryTimes[TIME_WRITE] = e.lastWriteTime;
  run.entryTimes[TIME_ACCESS] = e.lastAccessTime;
  run.entryTimes[TIME_CREATION] = e.creationTime;
  uint64_t times[3];
  if (FindNtfsTimes(run.extraField, run.extraLength, times))
    std::memcpy(run.entryTimes, times, sizeof(times));
  ApplyAesField(run, run.extraField, run.extraLength, run.method);

  return true;
}

// After a failure stopped the run: the entry's code says so, and the run goes to its end.
WayOn StopEntry(EngineCode& code) {
  MergeCode(code, ER_STOPPED);
  return WayOn::FinalSteps;
}

}  // namespace

WayOn ExtractEntry(ExtractRun& run, uint64_t entryIndex, const WChar* centralName,
                   EngineCode& entriesCode) {
  EngineCode code = ER_OK;
  struct MergeOnExit {
    EngineCode& into;
    EngineCode& from;
    ~MergeOnExit() { MergeCode(into, from); }
  } mergeOnExit{entriesCode, code};
  bool headersRead = ReadEntryHeaders(run, entryIndex, centralName, code);
  // A failure while the headers were read stopped the run: nothing of this entry is shown.
  if (run.Stopped()) return StopEntry(code);
  if (!headersRead) return WayOn::NextEntry;
  CentralEntry& e = *run.entry;
  LocalHeader& l = run.localHeader;

  bool isFolder = FinalizeOutputPath(run, centralName);
  if ((e.attributes & ATTRIBUTE_DIRECTORY) != 0 && e.uncompressedSize == 0 &&
      (e.hostSystem == HOST_MS_DOS || e.hostSystem == HOST_NTFS_INFO_ZIP))
    isFolder = true;

  // A name longer than a path may be is refused whole: cut, it would name another file.
  if (run.nameTooLong || (e.flags & ENTRY_NAME_TOO_LONG) != 0) {
    errorHandler.Report(GetMsg(MSG_CANNOT_CREATE), run.entryName);
    errorHandler.Report(GetMsg(MSG_PATH_TOO_LONG), int(PATH_UNITS - 1));
    MergeCode(code, ER_CANNOT_CREATE);
    return WayOn::NextEntry;
  }
  if (run.ui != nullptr ? !run.ui->ShowStatus(run.entryName) : cancelRequested)
    return WayOn::EndOfPass;

  if (isFolder) {
    if (run.request->freshenMode || run.entryName[0] == 0) return WayOn::NextEntry;
    CreateFolderEntry(run);
    if (run.Stopped()) return StopEntry(code);  // the folder list found no memory
    return WayOn::NextEntry;
  }

  // An installer creates no links from an archive, and writes no stand-in for them either:
  // the entry is not extracted.
  if (e.linkKind != LINK_NONE) {
    errorHandler.Report(GetMsg(e.linkKind == LINK_SYMBOLIC ? MSG_CANNOT_CREATE_SYMLINK
                                                           : MSG_CANNOT_CREATE_HARDLINK),
                        run.entryName);
    MergeCode(code, ER_WARNING);
    return WayOn::NextEntry;
  }

  bool encrypted = (e.flags & ENTRY_ENCRYPTED) != 0 || run.aesEntry;
  // A new file is made at once by a create that fails where anything is: one look-up of the
  // name, where a search before the create made two (each look-up of a missing name makes
  // Windows scan the folder). Not where nothing may be made before the questions: in freshen
  // mode, and for encrypted entries, whose password may still fail. Whatever is there is
  // looked up and asked about below.
  bool created = !run.request->freshenMode && !encrypted && CreateNewOutputFile(run);
  if (run.Stopped()) return StopEntry(code);
  bool newNameGiven = false;
  while (!created) {
    ExistingFile existing = CheckExisting(run, run.entryName);
    if (existing == ExistingFile::Absent) {
      if (run.request->freshenMode && !newNameGiven) return WayOn::NextEntry;
      break;
    }
    if (existing == ExistingFile::NotOlder &&
        (run.request->updateMode || run.request->freshenMode) && !newNameGiven)
      return WayOn::NextEntry;
    OverwriteAnswer answer = OVERWRITE_REPLACE;
    if (run.ui != nullptr) {
      uint32_t dosTime = (uint32_t(l.dosDate) << 16) | l.dosTime;
      answer = run.ui->AskOverwrite(run.entryName, run.uncompressedSize, dosTime);
    }
    if (answer == OVERWRITE_REPLACE) break;
    if (answer == OVERWRITE_SKIP) return WayOn::NextEntry;
    if (answer == OVERWRITE_CANCEL) return WayOn::EndOfPass;
    if (answer != OVERWRITE_RENAMED) return WayOn::NextEntry;
    run.entryName[PATH_UNITS - 1] = 0;
    newNameGiven = true;
  }

  if (encrypted) {
    PasswordStep step = DecryptSetup(run);
    if (run.Stopped()) return StopEntry(code);
    if (step == PasswordStep::Corrupt) {
      errorHandler.Report(GetMsg(MSG_ENCRYPTED_CRC_ERROR), run.entryName);
      MergeCode(code, ER_ERROR);
      return WayOn::NextEntry;
    }
    if (step == PasswordStep::Cancelled) {
      if (InfoSink* sink = errorHandler.GetSink()) ++sink->errorCount;
      return WayOn::FinalSteps;
    }
    if (step != PasswordStep::Fits) {
      if (step == PasswordStep::NoMemory) MergeCode(code, ER_PASSWORD_MEMORY);
      errorHandler.Report(GetMsg(MSG_WRONG_PASSWORD), run.entryName);
      if (step == PasswordStep::Wrong) ++run.badPasswordCount;
      return WayOn::NextEntry;
    }
  }
  EngineCode written = ExtractEntryData(run);
  MergeCode(code, written);
  return written == ER_STOPPED ? WayOn::FinalSteps : WayOn::NextEntry;
}
