// The sample-image corpus beside the project (../shared/corpus) and its
// manifest: one row per file with the expected outcome and size.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hueloom::testing {

struct CorpusFile {
  std::string path;    ///< absolute
  std::string format;  ///< folder name: png, jpeg, ...
  std::string expect;  ///< ok, error or either
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

inline std::string corpus_dir() {
  return HUELOOM_CORPUS_DIR;
}

/// Rows of the manifest, all or those of one format.
inline std::vector<CorpusFile> corpus_files(const std::string& format = "") {
  std::ifstream manifest(corpus_dir() + "/manifest.tsv");
  std::vector<CorpusFile> files;
  std::string line;
  std::getline(manifest, line);  // header
  while (std::getline(manifest, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    std::string field;
    while (std::getline(row, field, '\t')) fields.push_back(field);
    if (fields.size() < 5 || (!format.empty() && fields[1] != format)) continue;
    CorpusFile file{corpus_dir() + "/" + fields[0], fields[1], fields[2], 0, 0};
    if (!fields[3].empty()) file.width = static_cast<std::uint32_t>(std::stoul(fields[3]));
    if (!fields[4].empty()) file.height = static_cast<std::uint32_t>(std::stoul(fields[4]));
    files.push_back(file);
  }
  return files;
}

/// The whole content of a file.
inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace hueloom::testing
