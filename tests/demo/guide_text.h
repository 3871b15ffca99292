// The user's guide (packaging/README.txt) for the tests that check what it quotes.
#pragma once
#include <string>

// Whether the guide holds `text`, each run of spaces and line ends in either taken as one space
// (the guide indents what it quotes and wraps its lines).
bool GuideQuotes(const std::string& text);
