#pragma once
// The file search behind the file list: plain files of one folder whose names match a mask.
#include <string>
#include <vector>

// A mask of "*" and "?" wildcards; the letters a to z match in either case. An empty mask matches everything.
bool MaskMatches(const std::string& mask, const std::string& name);

// Names without their folder, in ascending order (letters compared without case, then byte by byte).
// Only plain files count (a link to one too); folders and hidden files (a leading dot) do not. One
// trailing "/" of the folder is dropped, and an empty folder is the current directory. A folder that does
// not exist or cannot be read gives an empty list.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask);
