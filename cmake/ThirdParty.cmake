# Header-only and source dependencies from Debian's packages, usable by both
# trees. The Windows tree must never see /usr/include as a whole, so the
# headers it needs are copied into a private directory of the build tree.
set(SETUP_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${SETUP_THIRD_PARTY_INCLUDE})
file(COPY /usr/include/nlohmann DESTINATION ${SETUP_THIRD_PARTY_INCLUDE})
file(COPY /usr/include/CLI DESTINATION ${SETUP_THIRD_PARTY_INCLUDE})
file(COPY /usr/include/httplib.h DESTINATION ${SETUP_THIRD_PARTY_INCLUDE})

add_library(third_party_headers INTERFACE)
target_include_directories(third_party_headers SYSTEM INTERFACE ${SETUP_THIRD_PARTY_INCLUDE})
# Strict, exception-throwing JSON; no implicit conversions that hide type errors.
target_compile_definitions(third_party_headers INTERFACE JSON_USE_IMPLICIT_CONVERSIONS=0)

# The LZMA SDK sources shipped by lzma-dev: the decoder for Setup, the encoder
# (single-threaded) for mksetup.
set(LZMA_SDK_DIR /usr/include/lzma)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/third_party/lzma)
foreach(f LzmaDec.c LzmaDec.h LzmaEnc.c LzmaEnc.h LzFind.c LzFind.h LzHash.h Types.h)
  configure_file(${LZMA_SDK_DIR}/${f} ${CMAKE_BINARY_DIR}/third_party/lzma/${f} COPYONLY)
endforeach()
add_library(lzma_dec STATIC ${CMAKE_BINARY_DIR}/third_party/lzma/LzmaDec.c)
target_include_directories(lzma_dec SYSTEM PUBLIC ${CMAKE_BINARY_DIR}/third_party/lzma)
target_compile_definitions(lzma_dec PUBLIC _7ZIP_ST)
add_library(lzma_enc STATIC
  ${CMAKE_BINARY_DIR}/third_party/lzma/LzmaEnc.c
  ${CMAKE_BINARY_DIR}/third_party/lzma/LzFind.c)
target_link_libraries(lzma_enc PUBLIC lzma_dec)
set_target_properties(lzma_dec lzma_enc PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
target_compile_options(lzma_dec PRIVATE -w)
# The decoder is on the hot path of every installation (see
# setup_compile_for_speed).
if(CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
  target_compile_options(lzma_dec PRIVATE ${SETUP_HOT_PATH_OPTIMIZATION})
endif()
target_compile_options(lzma_enc PRIVATE -w)

# Debian ships cpp-httplib as a compiled library (so: native only), built with
# TLS, zlib and Brotli; its header must be read with the same switches, which
# pkg-config supplies.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
