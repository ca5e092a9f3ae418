// csvfield: one field of a CSV record as spreadsheets and R read it: the text as it stands when it
// holds no comma, quote, line break or leading or trailing space, else quoted by libcsv (inner
// quotes doubled). The writers of CSV tables join the fields with commas themselves.
#pragma once

#include <string>

std::string csvfield(const std::string& text);
