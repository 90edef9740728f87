#include "compact/leftovers.h"

#include <cerrno>
#include <cstring>

#include "compact/content_sum.h"
#include "compact/names.h"
#include "compact/pieces.h"

namespace {

// Whether the `copySize` bytes of `copy` are the start of `file`'s
// `fileSize`, or, when `whole`, all of them.  A read that fails answers no.
bool IsPrefixOf(FileSystem* fs, FileHandle copy, int64_t copySize,
                FileHandle file, int64_t fileSize, bool whole, char* a,
                char* b) {
  if (copySize > fileSize || (whole && copySize != fileSize))
    return false;
  return ForEachPiece(fs, copy, 0, copySize, a, false,
                      [&](const char* data, size_t size, int64_t at) {
                        size_t got = 0;
                        if (fs->ReadAt(file, b, size, at, &got) != 0 ||
                            got != size || memcmp(data, b, size) != 0)
                          return EIO;
                        return 0;
                      }) == 0;
}

// Whether the `size` bytes of `copy` give `sum`.  A read that fails
// answers yes: what cannot be read may still be whole.
bool GivesSum(FileSystem* fs, FileHandle copy, int64_t size, uint64_t sum,
              char* buffer) {
  ContentSum got;
  const int error = ForEachPiece(fs, copy, 0, size, buffer, false,
                                 [&](const char* data, size_t piece, int64_t) {
                                   got.Add(data, piece);
                                   return 0;
                                 });
  return error != 0 || got.Value() == sum;
}

}  // namespace

LeftoverVerdict JudgeLeftovers(FileSystem* fs,
                               const std::vector<std::string>& leftovers,
                               FileHandle file, const FileInfo& info, char* a,
                               char* b) {
  LeftoverVerdict verdict;
  for (const std::string& leftover : leftovers) {
    std::string of;
    uint64_t sum = 0;
    const CopyName kind = CopyOf(leftover, &of, &sum);
    HeldFile copy(fs);
    FileInfo copyInfo;
    int error = fs->OpenToRead(leftover.c_str(), copy.receive());
    if (error == ENOENT || error == ELOOP)
      continue;  // gone, or a link, which no run of ours makes
    if (error == 0)
      error = fs->GetInfo(copy.get(), &copyInfo);
    if (error != 0) {
      // What cannot be looked at may be all that is left of the original.
      if (kind == CopyName::kBeingMade) {
        verdict.undeletable = &leftover;
        verdict.error = error;
      } else {
        verdict.kept = &leftover;
      }
      return verdict;
    }
    if (copyInfo.kind != FileKind::kRegular || !MayBeOurCopy(copyInfo, info))
      continue;
    bool goes = false;
    switch (kind) {
      case CopyName::kBeingMade:
        goes = true;
        break;
      case CopyName::kSummed:
        // Bytes that do not give the sum never reached the disk whole, and
        // the file was not written over before they would have.
        if (!GivesSum(fs, copy.get(), copyInfo.size, sum, a)) {
          goes = true;
          break;
        }
        [[fallthrough]];
      case CopyName::kWhole:
        goes = IsPrefixOf(fs, copy.get(), copyInfo.size, file, info.size, true,
                          a, b);
        break;
      case CopyName::kOld:
        goes = IsPrefixOf(fs, copy.get(), copyInfo.size, file, info.size,
                          CarriesOldWholeMark(copyInfo), a, b);
        break;
      case CopyName::kNone:
        break;
    }
    if (!goes) {
      verdict.kept = &leftover;
      return verdict;
    }
    if (int deleteError = fs->DeleteOpenFile(copy.get(), leftover.c_str())) {
      verdict.undeletable = &leftover;
      verdict.error = deleteError;
      return verdict;
    }
  }
  return verdict;
}
