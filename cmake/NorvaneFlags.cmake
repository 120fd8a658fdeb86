# One INTERFACE target carries the flags that every Norvane target shares.
add_library(norvane_flags INTERFACE)
target_compile_features(norvane_flags INTERFACE cxx_std_20)
target_compile_options(norvane_flags INTERFACE -Wall -Wextra)
# Warnings are errors in the test build (make test) and in CI, so that a warning never lands.
option(NORVANE_WERROR "Treat compiler warnings as errors" OFF)
if(NORVANE_WERROR OR DEFINED ENV{CI})
  target_compile_options(norvane_flags INTERFACE -Werror)
endif()
target_compile_definitions(norvane_flags INTERFACE
  QT_NO_KEYWORDS QT_NO_CAST_FROM_BYTEARRAY QT_USE_QSTRINGBUILDER)
if(NORVANE_SANITIZE)
  target_compile_options(norvane_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(norvane_flags INTERFACE -fsanitize=address,undefined)
endif()
if(NORVANE_FUZZ)
  # The core is instrumented for coverage (fuzzer-no-link); the fuzz targets add libFuzzer's main.
  target_compile_options(norvane_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -O1 -g)
  target_link_options(norvane_flags INTERFACE -fsanitize=address,undefined)
endif()
