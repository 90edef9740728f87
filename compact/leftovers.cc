#include "compact/leftovers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "compact/compactor.h"
#include "compact/content_sum.h"
#include "compact/pieces.h"
#include "platform/chunk_size.h"

namespace {

// Whether `size` bytes of `file` from `at` are those of `data`.  A read
// that fails answers no.
bool Holds(FileSystem* fs, FileHandle file, int64_t at, const char* data,
           size_t size, char* buffer) {
  for (size_t done = 0; done < size;) {
    const size_t piece = std::min(kChunkSize, size - done);
    size_t got = 0;
    if (fs->ReadAt(file, buffer, piece, at + static_cast<int64_t>(done),
                   &got) != 0 ||
        got != piece || memcmp(buffer, data + done, piece) != 0)
      return false;
    done += piece;
  }
  return true;
}

// Whether the `copySize` bytes of `copy` are the start of `file`'s
// `fileSize`, or, when `whole`, all of them.  A read that fails answers no.
bool IsPrefixOf(FileSystem* fs, FileHandle copy, int64_t copySize,
                FileHandle file, int64_t fileSize, bool whole, char* in,
                char* out) {
  if (copySize > fileSize || (whole && copySize != fileSize))
    return false;
  return ForEachPiece(fs, copy, 0, copySize, in, false,
                      [&](const char* data, size_t size, int64_t at) {
                        return Holds(fs, file, at, data, size, out) ? 0 : EIO;
                      }) == 0;
}

// Whether `file`, of `fileSize` bytes, holds what the rewrite makes of the
// `copySize` bytes of `copy`, whose lines it then counts.  A read that
// fails answers no.
bool CompactsTo(FileSystem* fs, FileHandle copy, int64_t copySize,
                FileHandle file, int64_t fileSize, bool expandTabs,
                bool removeEmpty, char* in, char* out, int64_t* lines) {
  StreamCompactor compactor(expandTabs, removeEmpty);
  int64_t at = 0;  // in the file
  // Each piece of the copy, once compacted, leaves `in` to read the file
  // into.
  const auto matches = [&](size_t n) {
    if (at + static_cast<int64_t>(n) > fileSize ||
        !Holds(fs, file, at, out, n, in))
      return false;
    at += static_cast<int64_t>(n);
    return true;
  };
  const int error = ForEachPiece(
      fs, copy, 0, copySize, in, false, [&](const char* data, size_t size, int64_t) {
        return matches(compactor.Feed(data, size, out)) ? 0 : EIO;
      });
  if (error != 0 || !matches(compactor.Finish(out)) || at != fileSize)
    return false;
  *lines = compactor.lines();
  return true;
}

// Whether the `size` bytes of `file` give `sum`.  A read that fails
// answers `onFailure`.
bool GivesSum(FileSystem* fs, FileHandle file, int64_t size, uint64_t sum,
              char* buffer, bool onFailure) {
  ContentSum got;
  const int error = ForEachPiece(fs, file, 0, size, buffer, false,
                                 [&](const char* data, size_t piece, int64_t) {
                                   got.Add(data, piece);
                                   return 0;
                                 });
  return error != 0 ? onFailure : got.Value() == sum;
}

// What becomes of one copy of the file, which `copy` holds.
enum class Fate { kGoes, kStays, kStaysChanged, kFinishes };

Fate JudgeCopy(FileSystem* fs, CopyName kind, uint64_t sum, FileHandle copy,
               const FileInfo& copyInfo, FileHandle file, const FileInfo& info,
               bool expandTabs, bool removeEmpty, char* in, char* out,
               int64_t* lines) {
  const int64_t size = copyInfo.size;
  const auto same = [&] {
    return IsPrefixOf(fs, copy, size, file, info.size, true, in, out);
  };
  const auto compactsTo = [&](bool tabs, bool empty) {
    return CompactsTo(fs, copy, size, file, info.size, tabs, empty, in, out,
                      lines);
  };
  switch (kind) {
    case CopyName::kBeingMade:
      return Fate::kGoes;
    case CopyName::kSummed:
      // Where it cannot be read it may still be whole.
      if (!GivesSum(fs, copy, size, sum, in, true)) {
        const bool neverWrittenOver =
            GivesSum(fs, file, info.size, sum, in, false) || same();
        return neverWrittenOver ? Fate::kGoes : Fate::kStaysChanged;
      }
      break;
    case CopyName::kOld:
      if (!CarriesOldWholeMark(copyInfo)) {
        // Cut short, or whole but for the mark, its file then perhaps
        // rewritten from it under any of the switches.
        const bool rewritten = compactsTo(true, false) ||
                               compactsTo(true, true) ||
                               compactsTo(false, false) ||
                               compactsTo(false, true);
        return !rewritten && IsPrefixOf(fs, copy, size, file, info.size,
                                         false, in, out)
                   ? Fate::kGoes
                   : Fate::kStays;
      }
      break;
    case CopyName::kWhole:
      break;
    case CopyName::kNone:
      return Fate::kStays;
  }
  // A whole copy: the file's original.
  if (same())
    return Fate::kGoes;
  return compactsTo(expandTabs, removeEmpty) ? Fate::kFinishes : Fate::kStays;
}

}  // namespace

LeftoverVerdict JudgeLeftovers(FileSystem* fs,
                               const std::vector<std::string>& leftovers,
                               FileHandle file, const FileInfo& info,
                               bool expandTabs, bool removeEmpty,
                               HeldFile* held, char* in, char* out) {
  LeftoverVerdict verdict;
  for (const std::string& leftover : leftovers) {
    std::string of;
    uint64_t tag = 0;
    const CopyName kind = CopyOf(leftover, &of, &tag);
    HeldFile copy(fs);
    FileInfo copyInfo;
    int error = fs->OpenToRead(leftover.c_str(), copy.receive());
    if (error == ENOENT || error == ELOOP)
      continue;  // gone, or a link, which no run of ours makes
    if (error == 0)
      error = fs->GetInfo(copy.get(), &copyInfo);
    if (error != 0) {
      // What cannot be looked at may be all that is left of the original.
      verdict.what = kind == CopyName::kBeingMade ? LeftoverVerdict::kUndeletable
                                                  : LeftoverVerdict::kKept;
      verdict.copy = leftover;
      verdict.error = error;
      return verdict;
    }
    if (copyInfo.kind != FileKind::kRegular || !MayBeOurCopy(copyInfo, info))
      continue;
    int64_t lines = 0;
    const Fate fate =
        JudgeCopy(fs, kind, tag, copy.get(), copyInfo, file, info, expandTabs,
                  removeEmpty, in, out, &lines);
    if (fate == Fate::kGoes) {
      if (int deleteError = fs->DeleteOpenFile(copy.get(), leftover.c_str())) {
        verdict.what = LeftoverVerdict::kUndeletable;
        verdict.copy = leftover;
        verdict.error = deleteError;
        return verdict;
      }
      continue;
    }
    // A copy to finish from is the only one the file may have: with
    // another whole one beside it, which holds the original is not known.
    const bool finishes =
        fate == Fate::kFinishes && verdict.what == LeftoverVerdict::kNone;
    verdict.what = finishes ? LeftoverVerdict::kFinished
                   : fate == Fate::kStaysChanged ? LeftoverVerdict::kChanged
                                                 : LeftoverVerdict::kKept;
    verdict.copy = leftover;
    if (!finishes) {
      static_cast<void>(held->Close());  // only read from
      return verdict;
    }
    verdict.kind = kind;
    verdict.tag = tag;
    verdict.lines = lines;
    *held = std::move(copy);
  }
  return verdict;
}
