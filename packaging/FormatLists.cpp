// Writes a template of the man page or the bash completion with the render's output formats put
// in, from the table the render chooses encoders by, so that none of them lists formats by hand.
// Usage: fondilux-format-lists TEMPLATE OUTPUT

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "render/media/Formats.h"

namespace {

using Rows = std::vector<const OutputFormat*>;

// Each extension once, in the table's order.
Rows Distinct(bool (*wanted)(const OutputFormat&)) {
  Rows rows;
  std::vector<std::string> seen;
  for (const OutputFormat& format : OutputFormats()) {
    if (!wanted(format)) continue;
    if (std::find(seen.begin(), seen.end(), format.extension) != seen.end()) continue;
    seen.emplace_back(format.extension);
    rows.push_back(&format);
  }
  return rows;
}

std::string Joined(const Rows& rows, const std::string& before, const std::string& between) {
  std::string text;
  for (const OutputFormat* format : rows) {
    text += (text.empty() ? "" : between) + before + format->extension;
  }
  return text;
}

bool Written(const OutputFormat&) {
  return true;
}
// What --output-dir can be given with --format: a name it makes, never a pattern.
bool ForFolders(const OutputFormat& format) {
  return format.form == OutputForm::File && format.compressed && !format.alpha;
}
bool OneFile(const OutputFormat& format) {
  return format.form == OutputForm::File && format.compressed;
}
bool OneFileWithAlpha(const OutputFormat& format) {
  return OneFile(format) && format.alpha;
}

// roff's .BR: the names in bold, the commas between them in roman.
std::string InBold(const Rows& rows) {
  return ".BR " + Joined(rows, ".", " \", \" ");
}

std::vector<std::pair<std::string, std::string>> Lists() {
  return {
      {"%WRITTEN_EXTENSIONS%", Joined(Distinct(Written), "", "|")},
      {"%FOLDER_FORMATS%", Joined(Distinct(ForFolders), "", " ")},
      {"%MAN_FORMATS%", InBold(Distinct(OneFile))},
      {"%MAN_ALPHA_FORMATS%", InBold(Distinct(OneFileWithAlpha))},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fondilux-format-lists TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (!in) {
    std::cerr << "fondilux-format-lists: cannot read " << argv[1] << "\n";
    return 1;
  }
  for (const auto& [name, list] : Lists()) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), list);
      at += list.size();
    }
  }
  std::smatch left;
  if (std::regex_search(text, left, std::regex("%[A-Z_]+%"))) {
    std::cerr << "fondilux-format-lists: " << argv[1] << " names no list: " << left[0] << "\n";
    return 1;
  }
  std::ofstream out(argv[2]);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "fondilux-format-lists: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
