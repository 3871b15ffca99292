/*
 * Reduces both the guide and the quote to single-spaced words, then searches the one for the
 * other.
 */
#include "tests/demo/guide_text.h"

#include "tests/bed/bed_client.h"

namespace {

std::string Words(const std::string& text) {
  std::string words;
  for (char c : text) {
    bool space = c == ' ' || c == '\n' || c == '\r';
    if (!space)
      words += c;
    else if (!words.empty() && words.back() != ' ')
      words += ' ';
  }
  // Otherwise a quote ending in "\n" would not match where the guide ends or has punctuation next.
  if (!words.empty() && words.back() == ' ')
    words.pop_back();
  return words;
}

} // namespace

bool GuideQuotes(const std::string& text) {
  // Read once, at the first call.
  static const std::string guide = Words(ReadFile(KORVANE_SOURCE_DIR "/packaging/README.txt"));
  return guide.find(Words(text)) != std::string::npos;
}
