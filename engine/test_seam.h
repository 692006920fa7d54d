// The engine-internal rules its unit tests reach directly: output paths from stored names,
// mask selection, UTF-8 names and the code page rule, and the archive file of the run under
// way (for a failure in the middle of a run). Production callers use engine/extract.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/array.h"
#include "platform/file.h"
#include "platform/wide.h"

// The output path for a stored name, made in place in name (PATH_UNITS units); centralName,
// when given, replaces the local name first. True when the entry names a folder.
bool OutputPathOf(WChar* name, const WChar* centralName);

uint32_t SelectEntry(const StringList& masks, const WChar* name);
bool MatchMask(const WChar* mask, const WChar* name);
bool DecodeUtf8(const char* bytes, WChar* target, size_t capacity);
bool UsesOemCodePage(uint32_t hostSystem, uint32_t madeByVersion);
// The largest output the packed bytes can give with the method (for sizing ahead).
uint64_t LargestOutput(uint16_t method, uint64_t packed);
// The archive file the run under way reads (null between runs); called from an ExtractUi.
File* RunArchiveFile();
