#include "system/child_name.h"

bool isChildName(std::wstring_view name)
{
    if (name.empty()) return false;
    // Every component between separators must be a real name: an empty one
    // ("a\\\\b", a leading or trailing separator), "." or ".." could reach
    // the parent itself or above it.
    size_t start = 0;
    while (true) {
        const size_t end = name.find_first_of(L"\\/", start);
        const std::wstring_view component = name.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
        if (component.empty() || component == L"." || component == L"..") return false;
        if (end == std::wstring_view::npos) return true;
        start = end + 1;
    }
}
