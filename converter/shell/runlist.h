#pragma once
#include <string>
#include <vector>

// The runs a scan's earlier parts were written under, as one line of text in
// the dialog: "; " between them. A run base of the lab's own naming holds no
// ";"; blanks around each are the separator's, not the path's.
std::string joinruns(const std::vector<std::string>& runs);
std::vector<std::string> splitruns(const std::string& text);
