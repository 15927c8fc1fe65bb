#pragma once

#include <string>

// The address of one of the product's files on the default server:
// "https://" + host + "/installers/" + the product name in lower case (ASCII
// letters only, bytes otherwise unchanged, no percent-encoding) + extension
// (with its dot, e.g. ".pak").
std::string composeInstallerUrl(const std::string& productName, const std::string& extension);
