// The built-in product name and server host of this build, compiled once so
// every part of the program agrees on them.
#include "common/build_info.h"

const char* const builtInProductName = SETUP_PRODUCT_NAME;
const char* const defaultServerHost = SETUP_SERVER_HOST;
