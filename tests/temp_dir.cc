/*
 * Makes a fresh, randomly named directory under the system temporary directory, lets tests write,
 * read and probe files in it by name, and removes the whole tree when it goes. ScopedChdir saves
 * the working directory, switches it for a scope and switches it back.
 */
#include "temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  // create_directory returns false when the name is taken, so a clash just tries another random
  // number; after 100 clashes it throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate =
        fs::temp_directory_path() / ("plim-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps the destructor from throwing; anything left behind is ignored.
  fs::remove_all(path_, ignored);
}

std::string TempDir::Path(const std::string& name) const {
  return (path_ / name).string();
}

void TempDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out << content;
  out.close();
  // Checked after close, so a failure to flush the last bytes is caught too.
  if (!out)
    throw std::runtime_error("cannot write " + name);
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + name);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool TempDir::Exists(const std::string& name) const {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling symbolic link still counts as existing.
  return fs::exists(fs::symlink_status(path_ / name, ignored));
}

ScopedChdir::ScopedChdir(const fs::path& to) : previous_(fs::current_path()) {
  fs::current_path(to);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}
