# Third-party libraries: Debian packages through pkg-config, whisper.cpp from our own prefix.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# The window manager's own move and resize of the undecorated window.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(OPENGL REQUIRED IMPORTED_TARGET opengl)
# The logo and other built-in SVG art: librsvg renders onto cairo image surfaces.
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# HTTPS downloads and SHA-256 digests (libcurl's OpenSSL flavour, OpenSSL's EVP).
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
find_package(OpenSSL REQUIRED)

# Dear ImGui 1.86 from Debian: one static library that already holds the SDL2 and OpenGL3 bindings.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
add_library(quarn_imgui INTERFACE)
target_include_directories(quarn_imgui INTERFACE ${IMGUI_INCLUDEDIR}/backends)
# imgui.pc lists stb (the font rasteriser) only as a requirement; link it after imgui.
target_link_libraries(quarn_imgui INTERFACE PkgConfig::IMGUI stb PkgConfig::SDL2 PkgConfig::OPENGL PkgConfig::FREETYPE ${CMAKE_DL_LIBS})

if(QUARN_DEPS_PREFIX)
  list(PREPEND CMAKE_PREFIX_PATH ${QUARN_DEPS_PREFIX})
endif()
find_package(whisper CONFIG REQUIRED)

if(QUARN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QUARN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
if(QUARN_BUILD_TESTS OR QUARN_BUILD_BENCH)
  # Reference implementations used only as test and benchmark oracles.
  pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
endif()
