# Included by the top level when VO_FUZZ is on: every unit of the project is
# built with coverage for libFuzzer, AddressSanitizer and UBSan, when the
# compiler is clang and its libFuzzer runtime is there. Otherwise no fuzz
# target is built.
include(CheckCXXSourceCompiles)
set(VO_LIBFUZZER OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,address,undefined")
  set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer,address,undefined")
  check_cxx_source_compiles(
    "#include <cstddef>
     #include <cstdint>
     extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }"
    VO_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(VO_HAVE_LIBFUZZER)
    set(VO_LIBFUZZER ON)
  endif()
endif()
if(VO_LIBFUZZER)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
else()
  message(WARNING "VO_FUZZ: clang with libFuzzer not found, no fuzz target is built")
endif()
