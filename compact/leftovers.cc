#include "compact/leftovers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/chunk_size.h"

namespace {

// Whether the `copySize` bytes of `copy` are the start of `file`'s
// `fileSize`, or, when `whole`, all of them.  A read that fails answers no.
bool IsPrefixOf(FileSystem* fs, FileHandle copy, int64_t copySize,
                FileHandle file, int64_t fileSize, bool whole, char* a,
                char* b) {
  if (copySize > fileSize || (whole && copySize != fileSize))
    return false;
  for (int64_t done = 0; done < copySize;) {
    const size_t wanted =
        static_cast<size_t>(std::min<int64_t>(kChunkSize, copySize - done));
    size_t gotA = 0, gotB = 0;
    if (fs->ReadAt(copy, a, wanted, done, &gotA) != 0 || gotA != wanted ||
        fs->ReadAt(file, b, wanted, done, &gotB) != 0 || gotB != wanted ||
        memcmp(a, b, wanted) != 0)
      return false;
    done += static_cast<int64_t>(wanted);
  }
  return true;
}

}  // namespace

LeftoverVerdict JudgeLeftovers(FileSystem* fs,
                               const std::vector<std::string>& leftovers,
                               FileHandle file, const FileInfo& info, char* a,
                               char* b) {
  LeftoverVerdict verdict;
  for (const std::string& leftover : leftovers) {
    HeldFile copy(fs);
    if (int error = fs->OpenToRead(leftover.c_str(), copy.receive())) {
      if (error == ENOENT || error == ELOOP)
        continue;  // gone, or a link, which no run of ours makes
      verdict.kept = &leftover;
      return verdict;
    }
    FileInfo copyInfo;
    if (fs->GetInfo(copy.get(), &copyInfo) != 0) {
      verdict.kept = &leftover;
      return verdict;
    }
    if (copyInfo.kind != FileKind::kRegular)
      continue;
    // A copy of a file whose copies carry no mark may be whole: it can go
    // only when it is all the file holds.
    if (CarriesWholeMark(copyInfo) ||
        !IsPrefixOf(fs, copy.get(), copyInfo.size, file, info.size,
                    !CopiesCarryMark(info), a, b)) {
      verdict.kept = &leftover;
      return verdict;
    }
    if (int error = fs->DeleteOpenFile(copy.get(), leftover.c_str())) {
      verdict.undeletable = &leftover;
      verdict.error = error;
      return verdict;
    }
  }
  return verdict;
}
