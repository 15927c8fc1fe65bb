/*
 * Outside Windows, argv is returned unchanged as the UTF-8 arguments.
 */
#include "arguments.h"

std::vector<std::string> utf8Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}
