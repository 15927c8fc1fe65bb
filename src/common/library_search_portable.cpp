#include "common/library_search.h"

// Other systems look for a program's libraries only where they were installed.
bool loadLibrariesFromSystem32Only()
{
    return true;
}
