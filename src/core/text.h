// Words of text: comparisons without regard to case, numbers read from text, and the known word a
// typing slip is nearest to.
#pragma once

#include <string>
#include <vector>

bool sameword(const std::string& a, const char* b);         // whole word, case ignored
bool startsword(const std::string& a, const char* prefix);  // prefix, case ignored
std::string upper(std::string text);
int intval(const std::string& text);      // leading sign and digits; anything else gives 0
double realval(const std::string& text);  // usual decimal reading; no number gives 0
// realtoken, inttoken: whether text is a number in full: an optional sign, digits with at most one
// decimal point, an optional exponent (inttoken: and an integral value within the range of int).
// The value goes to value.
bool realtoken(const std::string& text, double& value);
bool inttoken(const std::string& text, int& value);

// closest: the word of known that text is one edit away from (a letter added, dropped, changed, or
// two neighbours swapped), without regard to case; empty when there is none.
std::string closest(const std::string& text, const std::vector<std::string>& known);
